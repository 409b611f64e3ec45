/*
 * Runs the linked tests under one shared application object.
 */
#include <gtest/gtest.h>

#include "frontend/framework/testing.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Gets argv after Google Test has removed its flags.
    kivo::ui::testing::TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
