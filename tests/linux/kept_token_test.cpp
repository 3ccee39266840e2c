// The desktop's restore token kept between launches: where it goes, which files count as a
// token (anything else is ignored and then replaced), and how it is written: whole, 0600, in
// a folder of 0700 that is this user's, never through a link.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/kept_token.h"

namespace {

namespace fs = std::filesystem;
using platform::session::IsToken;
using platform::session::KeptToken;
using platform::session::kMaxTokenLength;
using platform::session::StateFolder;

constexpr const char* kName = "remote-desktop-token";
constexpr const char* kToken = "cp0RTwwqM4HqztHVTm9M5g";
constexpr const char* kNewToken = "6b1f0c2e-8d3a-4f57-9e61-0a2b3c4d5e6f";
constexpr uid_t kNobody = 65534;

class KeptTokenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char path[] = "/tmp/tapwright-kept-token.XXXXXX";
        ASSERT_NE(::mkdtemp(path), nullptr);
        top_ = path;
        folder_ = top_ / "state" / "tapwright";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(top_, ignored);
    }

    static void Write(const fs::path& file, const std::string& text, mode_t mode = 0600) {
        std::ofstream(file, std::ios::binary) << text;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static mode_t Mode(const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // The folder's files other than the token's (a temporary one left behind).
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename() != kName)
                names.push_back(entry.path().filename());
        }
        return names;
    }

    KeptToken Kept() const { return KeptToken(folder_, kName); }

    fs::path top_;
    fs::path folder_;
};

TEST(StateFolderTest, AnAbsoluteXdgStateHomeElseTheDefaultUnderHome) {
    struct Case {
        const char* stateHome;
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/s", "/h", "/s/tapwright"},
        {nullptr, "/h", "/h/.local/state/tapwright"},
        {"", "/h", "/h/.local/state/tapwright"},
        {"relative/state", "/h", "/h/.local/state/tapwright"},  // a relative one is ignored
        {"~/state", "/h", "/h/.local/state/tapwright"},
        {nullptr, nullptr, ""},
        {"relative", "also-relative", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StateFolder(c.stateHome, c.home), c.expected)
            << (c.stateHome ? c.stateHome : "(unset)") << ", " << (c.home ? c.home : "(unset)");
    }
    EXPECT_TRUE(KeptToken("relative/folder", kName).Load().empty()) << "nothing kept there";
}

TEST(IsTokenTest, TheCharactersAndLengthOfPortalTokens) {
    struct Case {
        std::string text;
        bool token;
    };
    const std::vector<Case> cases = {
        {kToken, true},
        {kNewToken, true},
        {"a+b/c=", true},
        {std::string(kMaxTokenLength, 'x'), true},
        {"", false},
        {std::string(kMaxTokenLength + 1, 'x'), false},
        {"two words", false},
        {"line\nbreak", false},
        {std::string("nul\0byte", 8), false},
        {"quote\"", false},
        {"semi;colon", false},
        {"caf\xc3\xa9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsToken(c.text), c.token) << c.text;
}

// What lies at the token's name: only this user's regular file of 0600 holding a token is
// read; whatever else is ignored, and the next token replaces it, never writing through a link.
TEST_F(KeptTokenTest, OnlyThisUsersTokenFileIsReadAndAnythingElseIsReplaced) {
    const fs::path outside = top_ / "outside";
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> make;
        std::string loaded;  // what Load gives
        bool root = false;   // needs root (a file of another user)
    };
    const std::vector<Case> cases = {
        {"nothing", [](const fs::path&) {}, ""},
        {"a token", [](const fs::path& f) { Write(f, std::string(kToken) + "\n"); }, kToken},
        {"a token without its newline", [](const fs::path& f) { Write(f, kToken); }, kToken},
        {"the longest token",
         [](const fs::path& f) { Write(f, std::string(kMaxTokenLength, 'y') + "\n"); },
         std::string(kMaxTokenLength, 'y')},
        {"too long", [](const fs::path& f) { Write(f, std::string(kMaxTokenLength + 1, 'y')); },
         ""},
        {"much too long", [](const fs::path& f) { Write(f, std::string(1 << 20, 'y')); }, ""},
        {"empty", [](const fs::path& f) { Write(f, ""); }, ""},
        {"two lines", [](const fs::path& f) { Write(f, std::string(kToken) + "\nmore\n"); }, ""},
        {"wrong characters", [](const fs::path& f) { Write(f, "not a token\n"); }, ""},
        {"readable by others", [](const fs::path& f) { Write(f, kToken, 0644); }, ""},
        {"read-only", [](const fs::path& f) { Write(f, kToken, 0400); }, ""},
        {"a link to a token",
         [&](const fs::path& f) {
             Write(outside, kToken);
             fs::create_symlink(outside, f);
         },
         ""},
        {"a dangling link", [&](const fs::path& f) { fs::create_symlink(top_ / "none", f); }, ""},
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, ""},
        {"another user's",
         [](const fs::path& f) {
             Write(f, kToken);
             ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0);
         },
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root && ::geteuid() != 0) {
            std::printf("skipped \"%s\": needs root\n", c.what);
            continue;
        }
        fs::remove_all(top_ / "state");
        fs::remove(outside);
        fs::create_directories(folder_);
        ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
        const fs::path file = folder_ / kName;
        ASSERT_NO_FATAL_FAILURE(c.make(file));
        EXPECT_EQ(Kept().Load(), c.loaded);

        std::string error;
        ASSERT_TRUE(Kept().Save(kNewToken, error)) << error;
        EXPECT_EQ(Kept().Load(), kNewToken);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "a file of its own now";
        EXPECT_EQ(Mode(file), 0600U);
        EXPECT_EQ(Read(file), std::string(kNewToken) + "\n");
        EXPECT_TRUE(Others().empty()) << "nothing left beside it";
        if (fs::exists(outside)) {
            EXPECT_EQ(Read(outside), kToken) << "the link's target is untouched";
        }
    }
}

// The folder: made 0700 with its missing parents, set to 0700 when this user's, and not used
// when it is a link or another user's.
TEST_F(KeptTokenTest, TheFolderIsThisUsersOwnWithMode0700) {
    std::string error;
    ASSERT_TRUE(Kept().Save(kToken, error)) << error;
    EXPECT_EQ(Mode(folder_), 0700U);
    EXPECT_EQ(Mode(folder_.parent_path()), 0700U) << "a parent made for it";
    EXPECT_EQ(Kept().Load(), kToken);

    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    ASSERT_TRUE(Kept().Save(kNewToken, error)) << error;
    EXPECT_EQ(Mode(folder_), 0700U) << "restricted again";

    // A link in the folder's place: neither read nor written through.
    const fs::path elsewhere = top_ / "elsewhere";
    fs::rename(folder_, elsewhere);
    fs::create_symlink(elsewhere, folder_);
    EXPECT_EQ(Kept().Load(), "");
    EXPECT_FALSE(Kept().Save(kToken, error));
    EXPECT_EQ(error.find(kToken), std::string::npos) << "the reason never carries the token";
    EXPECT_EQ(Read(elsewhere / kName), std::string(kNewToken) + "\n") << "untouched";
    fs::remove(folder_);

    if (::geteuid() != 0)
        return;
    fs::rename(elsewhere, folder_);
    ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(Kept().Load(), "") << "another user's folder";
    EXPECT_FALSE(Kept().Save(kToken, error));
}

// What is not a token is never written, and a failed write keeps the old token; Remove
// forgets it, and forgetting nothing is no failure.
TEST_F(KeptTokenTest, SaveKeepsTheOldTokenUnlessTheNewOneIsWhole) {
    std::string error;
    ASSERT_TRUE(Kept().Save(kToken, error)) << error;
    for (const std::string& bad : {std::string(), std::string("a b"),
                                   std::string(kMaxTokenLength + 1, 'z'), std::string("x\n")}) {
        EXPECT_FALSE(Kept().Save(bad, error)) << bad;
        EXPECT_EQ(Kept().Load(), kToken);
    }
    // A directory in the token's place: the rename fails, and no temporary file is left.
    ASSERT_TRUE(Kept().Remove(error)) << error;
    fs::create_directories(folder_ / kName / "inside");
    EXPECT_FALSE(Kept().Save(kToken, error));
    EXPECT_TRUE(Others().empty()) << "the temporary file is removed";
    fs::remove_all(folder_ / kName);

    ASSERT_TRUE(Kept().Save(kToken, error)) << error;
    ASSERT_TRUE(Kept().Remove(error)) << error;
    EXPECT_EQ(Kept().Load(), "");
    EXPECT_FALSE(fs::exists(folder_ / kName));
    EXPECT_TRUE(Kept().Remove(error)) << error;
    EXPECT_TRUE(KeptToken(top_ / "never-made", kName).Remove(error)) << error;
}

}  // namespace
