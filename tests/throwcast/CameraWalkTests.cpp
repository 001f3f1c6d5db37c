// The camera walk that the control's name and both menu forms share, on suites and handles of the
// test's own: the plug-in id it locks is unlocked again however the walk ends, an exception out of
// the visitor (memory running out while the menu is gathered) included.
#include "CameraControlGather.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <new>

namespace {

// ---- A composition of three layers, the middle one a camera ----------------------------------

AEGP_LayerH layerAt(A_long i) { return reinterpret_cast<AEGP_LayerH>(static_cast<std::uintptr_t>(0x100 + i)); }

A_Err effectLayer(PF_ProgPtr, AEGP_LayerH *layer) {
    *layer = layerAt(2);
    return A_Err_NONE;
}
A_Err parentComp(AEGP_LayerH, AEGP_CompH *comp) {
    *comp = reinterpret_cast<AEGP_CompH>(std::uintptr_t{0x10});
    return A_Err_NONE;
}
A_Err numLayers(AEGP_CompH, A_long *count) {
    *count = 3;
    return A_Err_NONE;
}
A_Err layerByIndex(AEGP_CompH, A_long index, AEGP_LayerH *layer) {
    *layer = layerAt(index);
    return A_Err_NONE;
}
A_Err objectType(AEGP_LayerH layer, AEGP_ObjectType *type) {
    *type = layer == layerAt(1) ? AEGP_ObjectType_CAMERA : AEGP_ObjectType_AV;
    return A_Err_NONE;
}

struct Fakes {
    AEGP_PFInterfaceSuite1 pfi{};
    AEGP_LayerSuite8 layers{};
    bool withholdLayers = false;
    // Locks minus unlocks, by handle.
    std::map<PF_Handle, int> held;
    std::map<PF_Handle, void *> blocks;
};
Fakes *gFakes = nullptr;

SPErr acquire(const char *name, int32_t version, const void **suite) {
    *suite = nullptr;
    if (std::strcmp(name, kAEGPPFInterfaceSuite) == 0 && version == 1) *suite = &gFakes->pfi;
    if (std::strcmp(name, kAEGPLayerSuite) == 0 && version == 8 && !gFakes->withholdLayers) *suite = &gFakes->layers;
    return *suite ? kSPNoError : kSPSuiteNotFoundError;
}
SPErr release(const char *, int32_t) { return kSPNoError; }

void *lockHandle(PF_Handle h) {
    ++gFakes->held[h];
    return gFakes->blocks.at(h);
}
void unlockHandle(PF_Handle h) { --gFakes->held[h]; }

class CameraWalk : public ::testing::Test {
protected:
    void SetUp() override {
        gFakes = &fakes;
        fakes.pfi.AEGP_GetEffectLayer = effectLayer;
        fakes.layers.AEGP_GetLayerParentComp = parentComp;
        fakes.layers.AEGP_GetCompNumLayers = numLayers;
        fakes.layers.AEGP_GetCompLayerByIndex = layerByIndex;
        fakes.layers.AEGP_GetLayerObjectType = objectType;
        basic.AcquireSuite = acquire;
        basic.ReleaseSuite = release;
        utils.host_lock_handle = lockHandle;
        utils.host_unlock_handle = unlockHandle;
        fakes.blocks[globalHandle()] = &global;
        fakes.blocks[idHandle()] = &pluginId;
        global.plugin_id_handle = idHandle();
        in.pica_basicP = &basic;
        in.utils = &utils;
        in.global_data = globalHandle();
    }
    void TearDown() override { gFakes = nullptr; }
    PF_Handle globalHandle() { return reinterpret_cast<PF_Handle>(&global); }
    PF_Handle idHandle() { return reinterpret_cast<PF_Handle>(&pluginId); }

    Fakes fakes;
    SPBasicSuite basic{};
    PF_UtilCallbacks utils{};
    GlobalData global{};
    AEGP_PluginID pluginId = 77;
    PF_InData in{};
};

TEST_F(CameraWalk, TheIdIsUnlockedHoweverTheWalkEnds) {
    // Ended by the visitor's error, or by the walk's own end.
    for (PF_Err answer : {A_Err_GENERIC, A_Err_NONE}) {
        int visited = 0;
        const PF_Err err = throwcast::WalkCameras(
            &in, [&](const AEGP_LayerSuite8 *, AEGP_PluginID id, AEGP_LayerH layer, A_long ordinal, bool *) {
                EXPECT_EQ(id, 77);
                EXPECT_EQ(layer, layerAt(1));
                EXPECT_EQ(ordinal, 0);
                ++visited;
                return answer;
            });
        EXPECT_EQ(err, answer);
        EXPECT_EQ(visited, 1);
        EXPECT_EQ(fakes.held[idHandle()], 0) << answer;
    }

    // Memory running out in the visitor: the exception goes on, and the id is unlocked on its way.
    EXPECT_THROW(throwcast::WalkCameras(&in,
                                        [](const AEGP_LayerSuite8 *, AEGP_PluginID, AEGP_LayerH, A_long,
                                           bool *) -> PF_Err { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(fakes.held[idHandle()], 0);
    EXPECT_EQ(fakes.held[globalHandle()], 0);
}

TEST_F(CameraWalk, AMissingSuiteThrowsBeforeAnythingIsLocked) {
    fakes.withholdLayers = true;
    EXPECT_THROW(throwcast::WalkCameras(&in, [](const AEGP_LayerSuite8 *, AEGP_PluginID, AEGP_LayerH, A_long,
                                                bool *) { return PF_Err_NONE; }),
                 A_Err);
    EXPECT_EQ(fakes.held.count(idHandle()), 0u);
}

}  // namespace
