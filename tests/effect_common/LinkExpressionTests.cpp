// The expressions that link a copy to its master name the master's parameters; a name that the
// effect does not have (a renamed or misspelt parameter) would leave the copy unlinked with no
// error shown. Each name is checked against the parameters that the loaded plug-in itself adds.
#include "HostTest.h"
#include "VedevParams.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using msv::test::HostTest;
using msv::test::pluginPath;

struct LinkedEffect {
    const char *plugin;
    const char *const *expressions;
    int entries;
};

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

    // thisComp.layer("<master>").effect("<effect>")(<index or "name">)
    const std::regex link(R"re(thisComp\.layer\("Master ([^"]+) Control"\)\.effect\("([^"]+)"\)\((\d+|"[^"]+")\))re");
    int links = 0;
    for (int j = 0; j < e.entries; ++j) {
        const std::string text = e.expressions[j];
        if (text.find("thisComp.layer") == std::string::npos) continue;
        SCOPED_TRACE(text);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, link));
        ++links;
        // The master layer and the effect on it are named after this effect.
        EXPECT_EQ(m[1].str(), effect.name());
        EXPECT_EQ(m[2].str(), effect.name());
        // Entry j reads the master's parameter j, by index or by the name the plug-in gave it.
        ASSERT_LT(static_cast<std::size_t>(j), defs.size());
        const std::string argument = m[3].str();
        if (argument.front() == '"') {
            EXPECT_EQ(argument.substr(1, argument.size() - 2), std::string(defs[j].name));
        } else {
            EXPECT_EQ(std::stoi(argument), j);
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
