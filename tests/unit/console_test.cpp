#include <gtest/gtest.h>

#include "support/rig.hpp"

namespace kuvero {
namespace {

TEST(Random, FirstResultsOfTheFixedStart) {
    Random r;
    EXPECT_EQ(r.next(), 346);
    EXPECT_EQ(r.next(), 130);
    EXPECT_EQ(r.next(), 10982);
    EXPECT_EQ(r.next(), 1090);
    EXPECT_EQ(r.next(), 11656);
}

}  // namespace
}  // namespace kuvero
