// The expressions that link a copy to its master name the master's parameters; a name that the
// effect does not have (a renamed or misspelt parameter) would leave the copy unlinked with no
// error shown. Each name is checked against the parameters that the loaded plug-in itself adds.
#include "HostTest.h"
#include "VedevParams.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using msv::test::HostTest;
using msv::test::pluginPath;

struct LinkedEffect {
    const char *plugin;
    const char *const *expressions;
    int entries;
};

void PrintTo(const LinkedEffect &e, std::ostream *os) { *os << e.plugin; }

const LinkedEffect kEffects[] = {
    {"MSV_Zaridirode", zaridirode::kParamExpressions, 14},
    {"MSV_Depth", vedev::kParamExpressions, 14},
};

class LinkExpressions : public HostTest, public ::testing::WithParamInterface<LinkedEffect> {};

TEST_P(LinkExpressions, NameTheMastersOwnParameterAtTheSameIndex) {
    const LinkedEffect &e = GetParam();
    msv::host::InstalledEffect &effect = host.loadEffect(pluginPath(e.plugin));
    const auto &defs = effect.paramDefs();  // as the plug-in added them at parameter set-up
    ASSERT_EQ(defs.size(), 13u);

    const std::string masterLayer = "thisComp.layer(\"Master " + effect.name() + " Control\")";
    const std::string onMaster = masterLayer + ".effect(\"" + effect.name() + "\")(";
    int links = 0;
    for (int j = 0; j < e.entries; ++j) {
        const std::string text = e.expressions[j];
        if (text.find("thisComp.layer") == std::string::npos) continue;
        SCOPED_TRACE(text);
        ++links;
        // The master layer and the effect on it are named after this effect.
        const std::size_t open = text.find(onMaster);
        ASSERT_NE(open, std::string::npos);
        const std::size_t from = open + onMaster.size();
        const std::size_t close = text.find(')', from);
        ASSERT_NE(close, std::string::npos);
        const std::string argument = text.substr(from, close - from);
        ASSERT_FALSE(argument.empty());
        // Entry j reads the master's parameter j, by index or by the name the plug-in gave it.
        if (argument.front() == '"') {
            ASSERT_GE(argument.size(), 2u);
            ASSERT_EQ(argument.back(), '"');
            EXPECT_EQ(argument.substr(1, argument.size() - 2), std::string(defs[j].name));
        } else {
            EXPECT_EQ(argument, std::to_string(j));
        }
    }
    // Parameters 1 to 7 ("Mode" and the six controls) are the ones a copy follows.
    EXPECT_EQ(links, 7);
}

INSTANTIATE_TEST_SUITE_P(Effects, LinkExpressions, ::testing::ValuesIn(kEffects),
                         [](const ::testing::TestParamInfo<LinkedEffect> &info) {
                             return std::string(info.param.plugin).substr(4);
                         });

}  // namespace
