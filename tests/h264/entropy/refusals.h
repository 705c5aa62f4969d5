// A table of calls that must be refused: each call runs and must return its
// status, and the caller's check confirms that it wrote nothing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "qevvc.h"

namespace qevtest {

struct Refusal {
    const char* what;
    std::function<StatusCode()> call;
    StatusCode expected;
};

template <typename Check>
void expectRefusals(const std::vector<Refusal>& cases, Check nothingWritten) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        nothingWritten();
    }
}

}  // namespace qevtest
