// Compiled with -DMSV_CASE=<n> by the pipl_refuses_* tests: case 0 must compile, every other
// case must stop the build with the builder's message for it.
#include "msv_pipl/Builder.h"

namespace {

// A text of N characters with static storage, built at compile time.
template <std::size_t N>
struct Text {
    char chars[N + 1] = {};
    constexpr Text() {
        for (std::size_t i = 0; i < N; ++i) {
            chars[i] = 'x';
        }
    }
};

constexpr Text<255> kLongest;
constexpr Text<256> kTooLong;

#if MSV_CASE == 0
constexpr msv::pipl::EffectDescription kDescription = {
    kLongest.chars, kLongest.chars, kLongest.chars, "Entry_1", 0, 0, 0, 0, 0, 0, 0, 0};
#elif MSV_CASE == 1
constexpr msv::pipl::EffectDescription kDescription = {kTooLong.chars, "c", "m", "Entry", 0, 0, 0, 0, 0, 0, 0, 0};
#elif MSV_CASE == 2
constexpr msv::pipl::EffectDescription kDescription = {"n", kTooLong.chars, "m", "Entry", 0, 0, 0, 0, 0, 0, 0, 0};
#elif MSV_CASE == 3
constexpr msv::pipl::EffectDescription kDescription = {"n", "c", kTooLong.chars, "Entry", 0, 0, 0, 0, 0, 0, 0, 0};
#elif MSV_CASE == 4
constexpr msv::pipl::EffectDescription kDescription = {"n", "c", "m", "Entry Point", 0, 0, 0, 0, 0, 0, 0, 0};
#elif MSV_CASE == 5
constexpr msv::pipl::EffectDescription kDescription = {"", "c", "m", "Entry", 0, 0, 0, 0, 0, 0, 0, 0};
#elif MSV_CASE == 6
constexpr msv::pipl::GeneralPluginDescription kDescription = {kTooLong.chars, "c", 0, "GPMain"};
#endif

constexpr auto kList = msv::pipl::makePipl<kDescription>();
#if MSV_CASE == 0
// kind 4, three Pascal strings of 1 + 255, "Entry_1" and its terminator 8, six numbers, eINF 4.
static_assert(kList.size() == 10 + 12 * 16 + 4 + 3 * 256 + 8 + 6 * 4 + 4, "255-character names: 256 bytes each");
#endif

}  // namespace
