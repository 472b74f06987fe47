// The names that fdunpack writes under, in process, by the rules of the
// system the tests run on (the end-to-end tests hold Windows' under Wine).

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fs/disk_files.hpp"
#include "host/host_names.hpp"
#include "host/name_rules.hpp"

namespace {

// The locale that the names are made in, for the test's run, as each
// program takes it from the environment as it starts.
class in_locale {
  public:
    explicit in_locale(const char* name) {
        // The string that setlocale returns may be overwritten by its next call, so the name is
        // copied before the line below changes the locale.
        if (const char* was = std::setlocale(LC_CTYPE, nullptr)) was_ = was;
        // A null result means the system lacks the locale and nothing was changed: the names are
        // then still made in the locale found.
        there_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~in_locale() {
        if (was_) std::setlocale(LC_CTYPE, was_->c_str());
    }
    // A copy would set the old locale back a second time, perhaps while a later object's locale
    // should be in force.
    in_locale(const in_locale&) = delete;
    in_locale& operator=(const in_locale&) = delete;

    // Whether the system has the locale.
    bool there() const { return there_; }

  private:
    std::optional<std::string> was_;
    bool there_ = false;
};

// The copy checks no bound, so bytes must not be longer than a directory_name. The tests pass all
// nine, padding spaces included: six of the name part, then three of the extension.
directory_name entry(const std::string& bytes) {
    directory_name name;
    std::copy(bytes.begin(), bytes.end(), name.begin());
    return name;
}

TEST(HostName, RefusedBytesBecomeStandInsAndFolderNamesAreGuarded) {
    // The locale is fixed because bytes from 0xA0 up depend on it: 0xA0 and 0xFF stay as they are
    // here, but become "_" in UTF-8.
    const in_locale c_locale("C");
    struct Case {
        const char* what;
        std::string entry;  // the 9 bytes
        std::string host;
    };
    // Trailing spaces go from each part before a dot joins them: six spaces and ".  " leave
    // nothing, the dot and ".", so "..", which gets a "_" in front. The entry that starts with a
    // zero byte states its length, since a string made from the bare literal would end at that
    // byte.
    const Case cases[] = {
        {"a plain name", "GAME  BAS", "GAME.BAS"},
        {"no extension", "NOTES    ", "NOTES"},
        {"a name no argument reaches, built from its bytes", "A.B   BAS", "A.B.BAS"},
        {"a slash", "A/B   BAS", "A_B.BAS"},
        {"bytes below 0x20", std::string("\0\x01\x1F   BAS", 9), "___.BAS"},
        {"DEL", "A\x7F    BAS", "A_.BAS"},
        {"0x80 and 0x9F, C1 controls", "\x80\x9F    BAS", "__.BAS"},
        {"0xA0 and 0xFF are kept", "\xA0\xFF    BAS", "\xA0\xFF.BAS"},
        {"a backslash, a colon and what Windows forbids are Linux's bytes", "\\:<>|?BAS",
         "\\:<>|?.BAS"},
        {"the empty name", "         ", "_"},
        {"a folder's name", "      .  ", "_.."},
        {"a dot before an extension of spaces: the current folder", "      .  ", "_.."},
        {"a space and a dot are no folder's name", "       . ", ". ."},
        {"a name of a dot and more is no folder's", "      ...", "...."},
        {"trailing dots and spaces are Windows' rule", "X     A. ", "X.A."},
        {"device words are Windows' rule", "CON   BAS", "CON.BAS"},
        {"so is a device word before spaces and a dot", "NUL .ABAS", "NUL .A.BAS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_name(entry(c.entry)), c.host) << c.what;
}

// The expected characters are the byte plus 0xFEC0: 0xA1 gives U+FF61, which UTF-8 writes as EF BD
// A1, and 0xDF gives U+FF9F, EF BE 9F.
TEST(HostName, KatakanaAreTheirCharactersInAUtf8Locale) {
    const in_locale utf8("C.UTF-8");
    if (!utf8.there()) GTEST_SKIP() << "no C.UTF-8 locale here";
    struct Case {
        const char* what;
        std::string entry;
        std::string host;
    };
    const Case cases[] = {
        {"katakana, the first and the last", "\xA1\xB1\xDF   BAS",
         "\xEF\xBD\xA1\xEF\xBD\xB1\xEF\xBE\x9F.BAS"},
        {"a graphic byte, which has no character here", "\xE0\xA0\xFF   BAS", "___.BAS"},
        {"C1 controls still", "\x80\x9F    BAS", "__.BAS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host_name(entry(c.entry)), c.host) << c.what;
        EXPECT_TRUE(unsafe_name_notes(c.host).empty()) << c.what;
    }
}

TEST(HostName, IsANameThatTheHostTakesAsItIs) {
    // Every byte in every place of the name part and the extension, in the
    // C locale and in UTF-8: the notes that -1 gives find nothing in a host
    // name.
    for (const char* locale : {"C", "C.UTF-8"}) {
        // Made inside the loop, so that each pass puts the old locale back before the next one
        // sets its own.
        const in_locale names(locale);
        // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and the loop
        // would not end.
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (std::size_t at = 0; at < DIRECTORY_NAME_SIZE; ++at) {
                // Built afresh for each place, so that one byte at most differs from the pattern.
                // Places 0 to 5 are the name part and 6 to 8 the extension, and both hold letters
                // and padding.
                std::string bytes = "AB    C  ";
                bytes[at] = static_cast<char>(byte);
                const std::string host = host_name(entry(bytes));
                EXPECT_TRUE(unsafe_name_notes(host).empty())
                    << locale << ": " << byte << " at " << at << ": " << host;
            }
        }
    }
    // Entries of spaces and dots alone, which one changed byte cannot make of the pattern above,
    // as A, B and C would all have to go.
    for (const char* bytes : {"         ", "      .  ", "       . ", "      .. ", " .       "})
        EXPECT_TRUE(unsafe_name_notes(host_name(entry(bytes))).empty()) << bytes;
}

TEST(HostNames, ATakenNameGetsTheFirstFreeNumberBeforeItsFirstDot) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::vector<std::string> hosts;
    };
    // Entries are named in order, so the earlier one keeps the plain name. With A_B.BAS and
    // A_B~2.BAS already there, A/B also becomes A_B.BAS, finds 2 taken as well and gets 3. One
    // literal is split after \x01 because the B that follows is a hex digit and would join the
    // escape.
    const Case cases[] = {
        {"distinct names are kept", {"A     BAS", "B     BAS"}, {"A.BAS", "B.BAS"}},
        {"two bytes refused alike",
         {"A/B   BAS", "A\nB   BAS",
          "A\x01"
          "B   BAS"},
         {"A_B.BAS", "A_B~2.BAS", "A_B~3.BAS"}},
        {"the number goes before the first dot",
         {"A.B   BAS", "A.B\x01  BAS"},
         {"A.B.BAS", "A.B_.BAS"}},
        {"a name of the disk that a number gives",
         {"A_B   BAS", "A_B~2 BAS", "A/B   BAS"},
         {"A_B.BAS", "A_B~2.BAS", "A_B~3.BAS"}},
        {"no dot: at the end", {"X/       ", "X\x01       "}, {"X_", "X_~2"}},
        {"guarded folder names", {"         ", "\x01        "}, {"_", "_~2"}},
        {"cases differ on Linux", {"GAME  BAS", "game  bas"}, {"GAME.BAS", "game.bas"}},
    };
    for (const Case& c : cases) {
        std::vector<directory_name> names;
        for (const std::string& bytes : c.entries)
            names.push_back(entry(bytes));
        EXPECT_EQ(host_names(names), c.hosts) << c.what;
    }
    // 192 entries of one host name: 192 distinct names.
    std::vector<directory_name> twins;
    for (int i = 0; i < 192; ++i)
        twins.push_back(entry(std::string("T\x01    BAS")));
    const std::vector<std::string> hosts = host_names(twins);
    // A set drops duplicates, so a size of 192 shows that no two names are equal.
    EXPECT_EQ(std::set<std::string>(hosts.begin(), hosts.end()).size(), 192u);
    // The first entry keeps T_.BAS and numbers start at 2, so the number is the entry's place in
    // the list, up to 192.
    EXPECT_EQ(hosts.back(), "T_~192.BAS");

    // What the file system finds taken is skipped from the number it gave on.
    disk_host_names given;
    given.give("A.BAS");
    EXPECT_EQ(given.first_free("A.BAS").number, 2u);
    // The search starts at 3, so A~2.BAS is passed over although give never took it.
    EXPECT_EQ(given.first_free("A.BAS", 3).name, "A~3.BAS");
    EXPECT_EQ(given.first_free("B.BAS").name, "B.BAS");
}

// The whole file name with ".files" added is used when there is no extension to cut, or when
// cutting it leaves nothing, "." or "..". For "disks/...d88" the folder goes first, then ".d88",
// which leaves "..", so the result is "...d88.files".
TEST(ImageFolderName, TheFileNameWithoutItsFoldersAndItsLastExtension) {
    struct Case {
        const char* what;
        const char* path;
        const char* folder;
    };
    // Folders must be dropped before the last dot is sought: in "disks.old/disk" the only dot
    // belongs to the folder.
    const Case cases[] = {
        {"a name and an extension", "GAME.D88", "GAME"},
        {"the folders before it", "disks/old/GAME.D88", "GAME"},
        {"only the last extension", "GAME.v1.d88", "GAME.v1"},
        {"no extension", "disk", "disk.files"},
        {"nothing but an extension", ".d88", ".d88.files"},
        {"what is left the current folder's name", "..d88", "..d88.files"},
        {"what is left the name of the folder above", "disks/...d88", "...d88.files"},
        {"in a folder, nothing but an extension", "disks/.d88", ".d88.files"},
        {"a dot in a folder's name is no extension", "disks.old/disk", "disk.files"},
        {"a backslash is a Linux name's byte", "a\\GAME.D88", "a\\GAME"},
        {"a dot left at the end is kept, as Linux keeps it", "GAME..d88", "GAME."},
        {"a space left at the end is kept", "SP .d88", "SP "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_folder_name(c.path), c.folder) << c.what;
}

}  // namespace
