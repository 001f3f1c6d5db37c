// Runs one effect command with chosen host calls failing, to check that the first error wins
// when a clean-up step (disposing a stream or an effect reference, ending the undo group) fails
// after an earlier step has already failed.
#pragma once

#include "msv_host/msv_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace msv::test {

struct FailingCall {
    std::string function;  // as Faults names it, optionally "Suite/version/function"
    A_Err err;
};

struct FirstErrorCase {
    std::string name;
    std::vector<FailingCall> failing;  // every call of each fails
    A_Err expected;
};

// Sets up the faults, runs the command and returns its error. Every failing call must have been
// reached (else the case proves nothing). A failed clean-up leaves its object or undo group
// behind on purpose; the host's report of that is read and cleared here.
inline PF_Err runWithFailingCalls(msv::host::Host &host, const FirstErrorCase &c,
                                  const std::function<PF_Err()> &command) {
    host.trace().clear();
    host.trace().enable();
    for (const FailingCall &f : c.failing) host.faults().failAll(f.function, f.err);
    const PF_Err err = command();
    host.faults().clear();
    host.trace().enable(false);
    for (const FailingCall &f : c.failing) {
        const std::string plain = f.function.substr(f.function.rfind('/') + 1);
        EXPECT_GT(host.trace().count(plain), 0u) << c.name << ": " << f.function << " was never called";
    }
    host.clearStrictReport();
    return err;
}

}  // namespace msv::test
