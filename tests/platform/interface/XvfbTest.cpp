#include <gtest/gtest.h>
TEST(Xvfb, Placeholder) { GTEST_SKIP() << "not yet"; }
