// The sequence record in a saved project, and copies of instances and compositions.
#include "ReversaTestSupport.h"

#include <string>

namespace {

using namespace reversa_test;
using msv::test::pluginPath;

class ReversaProjectTest : public ReversaTest {};

TEST_F(ReversaProjectTest, ASavedAndReloadedProjectKeepsTheRecordByteForByte) {
    BackfaceScene s = makeScene(180);
    s.backside->sourceItem()->pixelAspect = {2, 3};
    ASSERT_EQ(host.render(*s.effect).err, PF_Err_NONE);
    // Back (0), padding zeros, numerator 2 and denominator 3 little-endian.
    const std::string hex = "000000000200000003000000";
    const std::string saved = host.saveProject();
    EXPECT_NE(saved.find("\"sequenceData\": \"" + hex + "\""), std::string::npos) << saved;

    msv::host::Host other;
    other.loadEffect(pluginPath("MSV_Reversa"));
    const auto comps = other.loadProject(saved);
    ASSERT_EQ(comps.size(), 1u);
    msv::host::Layer *card = comps[0]->findLayer("Card");
    msv::host::Layer *back = comps[0]->findLayer("Back");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(card->effects().size(), 1u);
    msv::host::EffectInstance &loaded = *card->effects()[0];
    // Re-setup on load carries the facing byte; the aspect fields start again at 1 and 1.
    const BackfaceSequenceData r = readRecord(other, loaded.sequenceData());
    EXPECT_EQ(r.front_facing, 0);
    EXPECT_EQ(r.backside_par_num, 1);
    EXPECT_EQ(r.backside_par_den, 1u);
    // The choice names the loaded Backside layer, and the next frame writes the aspect again.
    EXPECT_EQ(loaded.stream(kParamBacksideLayer).value().layer_id, back->id());
    const auto frame = other.render(loaded);
    ASSERT_EQ(frame.err, PF_Err_NONE);
    // Width 100 * (2 / 3) = 66.67 truncated to 66; origin (66 - 200) / 2 = -67.
    EXPECT_EQ(frame.output.width(), 66);
    EXPECT_EQ(frame.outputOrigin.h, -67);
    const BackfaceSequenceData after = readRecord(other, loaded.sequenceData());
    EXPECT_EQ(after.backside_par_num, 2);
    EXPECT_EQ(after.backside_par_den, 3u);
    other.unloadAll();
    msv::test::expectCleanStrictReport(other);
}

TEST_F(ReversaProjectTest, ADuplicatedCompositionGetsRecordsOfItsOwnAndItsOwnBacksideLayer) {
    BackfaceScene s = makeScene(180);
    ASSERT_EQ(host.render(*s.effect).err, PF_Err_NONE);
    host.trace().enable();
    msv::host::Composition &copy = host.duplicateComposition(*s.comp);
    EXPECT_EQ(host.trace().count("host_new_handle"), 1u);  // the effect's fresh record on re-setup
    msv::host::Layer *card = copy.findLayer("Card");
    msv::host::Layer *back = copy.findLayer("Back");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(back, nullptr);
    msv::host::EffectInstance &dup = *card->effects().at(0);
    EXPECT_NE(dup.sequenceData(), s.effect->sequenceData());
    EXPECT_EQ(record(dup).front_facing, 0);
    EXPECT_EQ(dup.stream(kParamBacksideLayer).value().layer_id, back->id());
    // Removing the copy's effect leaves the original's record alone.
    host.removeEffect(dup);
    EXPECT_EQ(record(*s.effect).front_facing, 0);
}

}  // namespace
