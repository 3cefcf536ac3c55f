// Files a run writes as it goes: every byte arrives, in order, across the
// buffer's edges; a failed write keeps its reason and is told at the close.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/output_file.hpp"

namespace kuvero {
namespace {

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kuvero-output-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir_;
};

TEST_F(OutputFileTest, EveryByteArrivesInOrder) {
    // Pieces of many sizes, some larger than the buffer, so writes land on
    // and across its edge.
    const std::size_t sizes[] = {1, 7, 65535, 1, 65536, 3, 200000, 0, 12};
    std::string want;
    std::string why;
    auto file = OutputFile::create((dir_ / "out").string(), why);
    ASSERT_NE(file, nullptr) << why;
    unsigned char next = 0;
    for (std::size_t size : sizes) {
        std::string piece;
        for (std::size_t i = 0; i < size; ++i) piece.push_back(static_cast<char>(next++ * 7 + 1));
        file->write(piece);
        want += piece;
    }
    file->write(std::string_view("\0", 1));
    want.push_back('\0');
    EXPECT_TRUE(file->close(why)) << why;
    EXPECT_EQ(read("out"), want);
    // A second close has nothing more to say.
    EXPECT_TRUE(file->close(why));
}

TEST_F(OutputFileTest, AnExistingFileIsEmptiedFirst) {
    std::ofstream(dir_ / "old") << "what was there before, and longer";
    std::string why;
    auto file = OutputFile::create((dir_ / "old").string(), why);
    ASSERT_NE(file, nullptr) << why;
    file->write("new");
    EXPECT_TRUE(file->close(why));
    EXPECT_EQ(read("old"), "new");
}

TEST_F(OutputFileTest, FailuresSayWhatAndWhy) {
    std::string why;
    EXPECT_EQ(OutputFile::create((dir_ / "no" / "such").string(), why), nullptr);
    EXPECT_EQ(why, "cannot write " + (dir_ / "no" / "such").string() + ": No such file or directory");
    EXPECT_EQ(OutputFile::create(dir_.string(), why), nullptr);
    EXPECT_EQ(why, "cannot write " + dir_.string() + ": Is a directory");

    // A full disk: found when the buffer is written out, told at the close.
    auto full = OutputFile::create("/dev/full", why);
    ASSERT_NE(full, nullptr);
    full->write(std::string(100000, 'x'));
    full->write("more after the failure");
    EXPECT_FALSE(full->close(why));
    EXPECT_EQ(why, "cannot write /dev/full: No space left on device");
}

TEST_F(OutputFileTest, NamesInMessagesAreEscaped) {
    std::string why;
    const std::string name = (dir_ / "missing\x1b]0;x\x07" / "f").string();
    EXPECT_EQ(OutputFile::create(name, why), nullptr);
    EXPECT_NE(why.find("missing\\x1b]0;x\\x07/f: No such file"), std::string::npos) << why;
    EXPECT_EQ(why.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kuvero
