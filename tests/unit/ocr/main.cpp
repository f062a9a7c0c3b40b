// Like the program, the tests make sure OpenMP runs recognition on one thread
// before anything loads it.
#include "ocr/environment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    brivo::ocr::prepare_ocr_environment(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
