// A host with the back-face effect loaded, and a composition with a camera, a 3D layer carrying the
// effect and a Backside layer to choose.
#pragma once

#include "HostTest.h"
#include "ReversaParams.h"

#include <cstring>
#include <string>

namespace reversa_test {

using namespace reversa;

// The record's bytes as the host keeps them.
inline BackfaceSequenceData readRecord(msv::host::Host &host, PF_Handle h) {
    BackfaceSequenceData r{};
    const auto *bytes = static_cast<const unsigned char *>(*reinterpret_cast<void **>(h));
    std::memcpy(&r, bytes, sizeof r);
    (void)host;
    return r;
}

struct BackfaceScene {
    msv::host::Composition *comp = nullptr;
    msv::host::Layer *layer = nullptr;     // carries the effect
    msv::host::Layer *backside = nullptr;  // the layer to show from behind
    msv::host::EffectInstance *effect = nullptr;
};

class ReversaTest : public msv::test::HostTest {
protected:
    void SetUp() override { reversa = &host.loadEffect(msv::test::pluginPath("MSV_Reversa")); }

    // A 200 x 100 3D solid (red) turned `turnY` degrees about y, at the comp's centre, with a camera on the
    // default axis looking down +z; a 100 x 100 blue-to-green gradient as the Backside layer, chosen.
    BackfaceScene makeScene(double turnY = 0, A_long layerW = 200, A_long layerH = 100, A_long backW = 100,
                            A_long backH = 100) {
        BackfaceScene s;
        s.comp = &host.project().addComposition();
        msv::host::LayerSpec back;
        back.name = "Back";
        back.width = backW;
        back.height = backH;
        back.content = msv::host::LayerContent::horizontalGradient({1, 0, 0, 1}, {1, 0, 1, 0});
        s.backside = &s.comp->addLayer(back);
        msv::host::LayerSpec front;
        front.name = "Card";
        front.width = layerW;
        front.height = layerH;
        front.is3D = true;
        front.content = msv::host::LayerContent::solid({1, 1, 0, 0});
        s.layer = &s.comp->addLayer(front);
        s.layer->transform.rotation.y = turnY;
        s.effect = &host.applyEffect(*s.layer, *reversa);
        chooseBackside(*s.effect, s.backside);
        return s;
    }

    static void chooseBackside(msv::host::EffectInstance &effect, const msv::host::Layer *layer) {
        AEGP_StreamVal v{};
        v.layer_id = layer ? layer->id() : 0;
        effect.stream(kParamBacksideLayer).setValue(v);
    }

    BackfaceSequenceData record(const msv::host::EffectInstance &effect) {
        return readRecord(host, effect.sequenceData());
    }

    msv::host::InstalledEffect *reversa = nullptr;
};

}  // namespace reversa_test
