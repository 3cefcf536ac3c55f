// The high-score table: its file, its display and the entry of a new name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "game_rig.hpp"

namespace kuvero {
namespace {

using testing::GameRig;
using testing::Rig;
using Bytes = std::vector<unsigned char>;

// Keys typed one millisecond apart.
Demo typed(const std::vector<Key>& keys) {
    // The first key comes at millisecond 1, since t is raised before it is stored, and the times
    // keep rising so the keys arrive in the order given.
    std::vector<std::pair<Millis, Key>> timed;
    Millis t = 0;
    for (const Key& k : keys) timed.push_back({++t, k});
    return Rig::keys_at(timed);
}

// Control keys can be written inside the text: '\r' becomes code 13 (Enter) and '\b' code 8
// (backspace). The cast keeps a char above 127 from turning negative where char is signed.
std::vector<Key> text_keys(const std::string& text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(Key::plain(static_cast<std::uint8_t>(c)));
    return keys;
}

// Ranks and character positions both count from 1. Element 0 of each name is skipped, so the
// result holds the characters alone.
std::string name_of(const TableState& t, int rank) {
    return std::string(t.listanimi[rank].begin() + 1, t.listanimi[rank].end());
}

// The name must have at least name_length characters, because the loop reads that many without
// looking at the size. Callers pad short names first.
void set_name(TableState& t, int rank, const std::string& name) {
    for (int j = 1; j <= name_length; ++j) t.listanimi[rank][j] = static_cast<std::uint8_t>(name[j - 1]);
}

// Builds the expected bytes by hand, apart from the table's own code: nine records of 22 bytes,
// 198 in all, each a two-byte score and twenty dots. The scores run from 45 at rank 1 down to 5 at
// rank 9.
Bytes default_file() {
    Bytes b;
    for (int r = 1; r <= 9; ++r) {
        // The high byte comes first and is 0, as no default score reaches 256.
        b.push_back(0);
        b.push_back(static_cast<unsigned char>((10 - r) * 5));
        b.insert(b.end(), 20, 0x2E);
    }
    return b;
}

const std::string dots(20, '.');

// A name entry after a game of `mode` with final score `score`.
struct Entry {
    // The whole entry runs inside the constructor, so a test only looks at the result. The keys
    // must finish the entry with Enter or a twentieth character, because running out of keys at
    // the prompt throws Halt. The default score of 100 beats the best default of 45 and so lands
    // at rank 1, where name() looks unless told otherwise.
    explicit Entry(const std::vector<Key>& keys, std::int16_t score = 100, std::int8_t mode = mode_normal)
        : gr(typed(keys)) {
        gr.game.graffamoodi();
        gr.g.mpit = score;
        gr.g.moodi = mode;
        gr.table.listamuuttuu(gr.g.mpit, gr.g.moodi);
    }
    std::string name(int rank = 1) const { return name_of(gr.t, rank); }
    GameRig gr;
};

// A name nobody typed is twenty dots. The other modes overwrite the twentieth character with their
// mark, while normal mode leaves it alone, so its expected "mark" is simply the dot already there.
TEST(NameEntry, EnterFirstLeavesDotsAndTheModeMark) {
    const std::pair<std::int8_t, char> marks[] = {{mode_normal, '.'}, {mode_slow, '0'}, {mode_tactics, '+'},
                                                  {mode_tactics2, '-'}};
    for (auto [mode, mark] : marks) {
        Entry e({Key::plain(13)}, 100, mode);
        EXPECT_EQ(e.name(), std::string(19, '.') + mark) << int(mode);
    }
}

// The mark costs the last typed character: in slow mode the 't' at position 20 is replaced by '0',
// while normal mode keeps all twenty letters.
TEST(NameEntry, TwentyCharactersEndItWithoutEnter) {
    const std::string twenty = "abcdefghijklmnopqrst";
    // Z is the twenty-first key. It must not be read as part of the name, so it is still waiting
    // when getch is called afterwards.
    auto keys = text_keys(twenty + "Z");
    Entry normal(keys);
    EXPECT_EQ(normal.name(), twenty);
    EXPECT_EQ(normal.gr.rig.m().getch(), 'Z') << "the key after the 20th is left for the menu";

    Entry slow(keys, 100, mode_slow);
    EXPECT_EQ(slow.name(), "abcdefghijklmnopqrs0");
}

// The prompt fills columns 1 to 22, which leaves 18 of the 40 columns for the echo. Letters a to r
// end row 18, and s and t wrap to columns 1 and 2 of row 19, so the cursor stops at column 3.
TEST(NameEntry, PromptAndEchoWrapToRow19) {
    Entry e(text_keys("abcdefghijklmnopqrst"));
    const Screen& s = e.gr.rig.screen();
    EXPECT_EQ(e.gr.rig.row_text(18, 1, 40), "Sait nimesi listalle> abcdefghijklmnopqr");
    EXPECT_EQ(e.gr.rig.row_text(19, 1, 3), "st ");
    // Screen positions are given as column, then row, the reverse of row_text. Prompt and echo
    // share the attribute 0x0F, bright white on black.
    for (int col = 1; col <= 40; ++col) EXPECT_EQ(s.at(col, 18).attr, 0x0F) << col;
    EXPECT_EQ(s.at(2, 19).attr, 0x0F);
    EXPECT_EQ(s.cursor_col(), 3);
    EXPECT_EQ(s.cursor_row(), 19);
}

// Compares the stored name with its echo, as the two can differ: an erased character goes back to
// a dot in the table but to a blank on the screen.
TEST(NameEntry, WhichCodesAreStored) {
    struct Case {
        std::vector<Key> keys;
        std::string name;
        std::string echo;  // columns 23 on of row 18
    };
    // Of the codes tried here, 0, 1, 7, 9 and 10 are dropped without an echo, 8 erases and 13 ends
    // the entry. The others, among them 11, 12, 27 and those from 128 up, are stored and shown as
    // they are.
    const Case cases[] = {
        // Arrows: the 0 is ignored, the second code stored.
        {{Key::extended(72), Key::extended(80), Key::extended(75), Key::extended(77), Key::plain(13)},
         "HPKM" + std::string(16, '.'),
         "HPKM"},
        {{Key::plain(0), Key::plain(1), Key::plain(7), Key::plain(9), Key::plain(10), Key::plain('a'), Key::plain(13)},
         "a" + std::string(19, '.'),
         "a   "},
        {{Key::plain(11), Key::plain(12), Key::plain(27), Key::plain(0x84), Key::plain(128), Key::plain(255),
          Key::plain(13)},
         std::string("\x0B\x0C\x1B\x84\x80\xFF") + std::string(14, '.'),
         "\x0B\x0C\x1B\x84\x80\xFF"},
        // Backspace takes back the last character and erases its echo.
        {text_keys("abc\b\r"), "ab" + std::string(18, '.'), "ab  "},
        // At the first position backspace does nothing.
        {text_keys("\bx\r"), "x" + std::string(19, '.'), "x   "},
        {text_keys("ab\b\bcd\r"), "cd" + std::string(18, '.'), "cd  "},
    };
    for (const Case& c : cases) {
        Entry e(c.keys);
        EXPECT_EQ(e.name(), c.name) << c.name;
        // The last column is inclusive: an echo of four characters covers columns 23 to 26.
        // Trailing blanks in the expected echo prove that nothing was left behind or printed
        // there.
        EXPECT_EQ(e.gr.rig.row_text(18, 23, 22 + static_cast<int>(c.echo.size())), c.echo) << c.name;
        // The prompt must stay whole, above all when backspace is pressed with nothing typed,
        // since its last cell lies right before the first echo cell.
        EXPECT_EQ(e.gr.rig.row_text(18, 1, 22), "Sait nimesi listalle> ") << c.name;
    }
}

// Enter acts as a carriage return without a line feed: the column goes back to 1 and the row stays
// 18.
TEST(NameEntry, EnterMovesTheCursorToColumnOne) {
    Entry e(text_keys("ab\r"));
    EXPECT_EQ(e.gr.rig.screen().cursor_col(), 1);
    EXPECT_EQ(e.gr.rig.screen().cursor_row(), 18);
}

// Each test inserts one score into a table with the default scores and numbered names, then
// follows the names to see which entries moved.
class Insertion : public ::testing::Test {
protected:
    // A table whose names tell where each entry started.
    static TableState numbered() {
        GameRig gr;
        // Six characters of "rank N" and 14 blanks make exactly the twenty that set_name reads.
        // The scores stay as the rig set them, 45 down to 5.
        for (int r = 1; r <= 9; ++r) set_name(gr.t, r, "rank " + std::to_string(r) + std::string(14, ' '));
        return gr.t;
    }

    // Runs a full name entry with the name "N" and returns a copy of the table afterwards. The rig
    // ends with this call, so the screen rows are copied into screen_rows before it goes.
    TableState insert(std::int16_t score) {
        GameRig gr(typed({Key::plain('N'), Key::plain(13)}));
        gr.t = numbered();
        gr.game.graffamoodi();
        gr.g.mpit = score;
        gr.table.listamuuttuu(gr.g.mpit, gr.g.moodi);
        screen_rows.clear();
        // Rank r is shown on row r + 4, so rows 5 to 13 hold ranks 1 to 9.
        for (int row = 5; row <= 13; ++row) screen_rows.push_back(gr.rig.row_text(row, 1, 33));
        return gr.t;
    }

    // Filled by insert(), with rank 1 in front and rank 9 at the back.
    std::vector<std::string> screen_rows;
};

// The old entry with 25 points is at rank 5, so the new 25 takes rank 6. Old ranks 6 to 8 move
// down one, and the old ninth with 5 points falls off.
TEST_F(Insertion, EqualScoreGoesBelowAndTheNinthIsDropped) {
    TableState t = insert(25);
    const std::uint16_t scores[] = {0, 45, 40, 35, 30, 25, 25, 20, 15, 10};
    // The old rank of the entry now at each rank, with 0 for the new one. Element 0 of both arrays
    // is unused, so that the index is the rank.
    const int came_from[] = {0, 1, 2, 3, 4, 5, 0, 6, 7, 8};
    for (int r = 1; r <= 9; ++r) {
        EXPECT_EQ(t.pisteet[r], scores[r]) << r;
        std::string from = came_from[r] == 0 ? "N...." : "rank " + std::to_string(came_from[r]);
        EXPECT_EQ(name_of(t, r).substr(0, from.size()), from) << r;
    }
}

TEST_F(Insertion, AtRankOneEverythingMovesDown) {
    TableState t = insert(46);
    EXPECT_EQ(t.pisteet[1], 46);
    for (int r = 2; r <= 9; ++r) {
        // Rank r now holds what rank r - 1 had, (10 - (r - 1)) * 5 points: rank 2 has 45 and rank
        // 9 has 10.
        EXPECT_EQ(t.pisteet[r], (11 - r) * 5) << r;
        EXPECT_EQ(name_of(t, r).substr(0, 6), "rank " + std::to_string(r - 1)) << r;
    }
}

// A score of 6 lies between the eighth's 10 and the ninth's 5, so it replaces the ninth and
// nothing else moves.
TEST_F(Insertion, AtRankNineOnlyTheNinthIsReplaced) {
    TableState t = insert(6);
    for (int r = 1; r <= 8; ++r) EXPECT_EQ(name_of(t, r).substr(0, 6), "rank " + std::to_string(r)) << r;
    EXPECT_EQ(t.pisteet[9], 6);
    EXPECT_EQ(name_of(t, 9), "N" + std::string(19, '.'));
}

// The game keeps the score as a signed 16-bit number and the table as an unsigned one. -100 is
// 65536 - 100 = 65436 there, and a signed comparison would put it below all the others.
TEST_F(Insertion, ScoreOver32767IsRankedAsUnsigned) {
    TableState t = insert(-100);
    EXPECT_EQ(t.pisteet[1], 65436);
    EXPECT_EQ(t.pisteet[2], 45);
}

// Although 46 now leads the table in memory, row 5 still shows the old leader with 45 points: the
// list on the screen is not redrawn after the insertion.
TEST_F(Insertion, ScreenShowsTheTableFromBefore) {
    insert(46);
    EXPECT_EQ(screen_rows.front(), "    1. 45    rank 1              ");
    EXPECT_EQ(screen_rows.back(), "    9. 5     rank 9              ");
}

TEST(Display, RankLinesAndNamesInLightGrey) {
    GameRig gr;
    gr.game.graffamoodi();
    // A coloured background is set beforehand, so the 0x07 checks below show that the display sets
    // its own colours and does not inherit the current ones.
    gr.rig.m().textbackground(3);
    // The widest possible score: its five digits fill columns 8 to 12 and must stop short of the
    // bar in column 13.
    gr.t.pisteet[1] = 65535;
    for (int row = 5; row <= 13; ++row) {
        // The bars mark the gap between score and name. They must survive the display, which shows
        // that it writes nothing in column 13.
        gr.rig.m().gotoxy(13, row);
        gr.rig.m().cprintf("|");
    }
    gr.table.naytalista();
    EXPECT_EQ(gr.rig.row_text(5, 1, 33), "    1. 65535|....................");
    EXPECT_EQ(gr.rig.row_text(6, 1, 33), "    2. 40   |....................");
    EXPECT_EQ(gr.rig.row_text(13, 1, 33), "    9. 5    |....................");
    EXPECT_EQ(gr.rig.screen().at(5, 5).attr, 0x07);
    EXPECT_EQ(gr.rig.screen().at(33, 13).attr, 0x07);
    // The light grey on black must also stay current after the display, not just be in the cells
    // it wrote.
    EXPECT_EQ(gr.rig.screen().attribute(), 0x07) << "the menu lines rely on it";
}

TEST(Display, ControlCodesInANameShowNothing) {
    GameRig gr;
    gr.game.graffamoodi();
    // Fills rank 3's name cells, columns 14 to 33, with a visible sign, so that a cell the display
    // leaves alone can be told from one it blanks.
    for (int col = 14; col <= 33; ++col) {
        gr.rig.m().gotoxy(col, 7);
        gr.rig.m().cprintf("#");
    }
    // Four control codes stand between two letters. Each takes up its column without printing, so
    // four '#' remain and the 'b' lands in the sixth cell instead of moving left or to another
    // row.
    set_name(gr.t, 3, std::string("a\a\b\n\rb") + std::string(14, '.'));
    gr.table.naytalista();
    EXPECT_EQ(gr.rig.row_text(7, 14, 33), "a####b" + std::string(14, '.'));
    EXPECT_EQ(gr.rig.row_text(8, 14, 33), dots) << "the line feed did not move rank 4's name";
}

TEST(TableFile, NoFileGivesDefaultsAndNothingIsWrittenUntilTheSave) {
    GameRig gr;
    // Clears the table first, so the defaults found below must come from lataalista and not from
    // the rig's own setup.
    gr.t = TableState{};
    gr.table.lataalista();
    EXPECT_FALSE(gr.rig.files().exists("kuvero.hi"));
    for (int r = 1; r <= 9; ++r) {
        EXPECT_EQ(gr.t.pisteet[r], (10 - r) * 5);
        EXPECT_EQ(name_of(gr.t, r), dots);
    }
    gr.table.talletalista();
    Bytes file = gr.rig.files().get("kuvero.hi");
    EXPECT_EQ(file, default_file());
    // The record of rank 8 starts at 154: 0, 10 and twenty dots.
    EXPECT_EQ(Bytes(file.begin() + 154, file.begin() + 156), (Bytes{0, 10}));
}

// One damaged file and what loading it gives: the score at rank 1, the score shared by ranks 2 to
// 9, and the byte that fills the names.
struct LoadCase {
    const char* what;
    Bytes file;
    std::uint16_t rank1, others;
    std::uint8_t name_byte;
};

// Each byte past the end of the file counts as -1, and a score is high * 256 + low cut to 16 bits.
// With both bytes gone that is -256 - 1 = -257, or 65279. With a single byte 3 it is 3 * 256 - 1 =
// 767, and with a single 0 it is -1, or 65535.
TEST(TableFile, ShortFilesReadAsMinusOnes) {
    const LoadCase cases[] = {
        {"empty", {}, 65279, 65279, 0xFF},
        {"one byte 0", {0}, 65535, 65279, 0xFF},
        {"one byte 3", {3}, 3 * 256 - 1, 65279, 0xFF},
    };
    for (const LoadCase& c : cases) {
        GameRig gr;
        gr.rig.files().set("kuvero.hi", c.file);
        gr.table.lataalista();
        EXPECT_EQ(gr.t.pisteet[1], c.rank1) << c.what;
        for (int r = 2; r <= 9; ++r) EXPECT_EQ(gr.t.pisteet[r], c.others) << c.what << " " << r;
        for (int r = 1; r <= 9; ++r) EXPECT_EQ(name_of(gr.t, r), std::string(20, static_cast<char>(c.name_byte)));
        // Rewritten at once, 198 bytes of what was read.
        Bytes rewritten = gr.rig.files().get("kuvero.hi");
        ASSERT_EQ(rewritten.size(), 198u) << c.what;
        // The rewritten score is the computed one, not the byte that was read: a file holding just
        // 3 gives 767, which is written back as 2 and 255.
        EXPECT_EQ(rewritten[0], c.rank1 >> 8);
        EXPECT_EQ(rewritten[1], c.rank1 & 0xFF);
        for (int r = 2; r <= 9; ++r) {
            // Rank r's record starts at 22 * (r - 1). The bytes 0xFE and 0xFF are 65279 again,
            // high byte first.
            EXPECT_EQ(rewritten[22 * (r - 1)], 0xFE) << c.what;
            EXPECT_EQ(rewritten[22 * (r - 1) + 1], 0xFF) << c.what;
        }
        EXPECT_EQ(rewritten[197], 0xFF);
    }
}

TEST(TableFile, FullFileComesBackByteForByte) {
    Bytes file;
    // Since 37 is odd, the 198 values modulo 256 are all different at first, so a byte that moved
    // to another place would be noticed. The first two are 11 and 48, the score checked below.
    for (int i = 0; i < 198; ++i) file.push_back(static_cast<unsigned char>(i * 37 + 11));
    // Bytes 10 and 13 in a name pass unchanged.
    file[30] = 10;
    // Offset 31 is in rank 2's record, which starts at 22. After two score bytes its name begins
    // at 24, so offsets 30 and 31 are characters 7 and 8.
    file[31] = 13;
    GameRig gr;
    gr.rig.files().set("kuvero.hi", file);
    gr.table.lataalista();
    EXPECT_EQ(gr.t.pisteet[1], 11 * 256 + 48);
    EXPECT_EQ(gr.t.listanimi[2][7], 10);
    EXPECT_EQ(gr.t.listanimi[2][8], 13);
    // Loading an existing file writes it back at once, so the bytes are compared both here and
    // after the explicit save.
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"), file);
    gr.table.talletalista();
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"), file);
}

TEST(TableFile, LongerFileIsCutTo198) {
    Bytes file = default_file();
    Bytes longer = file;
    // Makes the file 250 bytes long. The load alone cuts it, through its write-back, with no save
    // called.
    longer.insert(longer.end(), 52, 0x41);
    GameRig gr;
    gr.rig.files().set("kuvero.hi", longer);
    gr.table.lataalista();
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"), file);
}

TEST(TableFile, ScoresHighByteFirst) {
    GameRig gr;
    // 256 is the smallest score that needs the high byte, so swapped bytes would show as 00 01.
    gr.t.pisteet[1] = 256;
    gr.t.pisteet[2] = 10;
    gr.t.pisteet[3] = 65535;
    gr.table.talletalista();
    Bytes file = gr.rig.files().get("kuvero.hi");
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 2), (Bytes{0x01, 0x00}));
    EXPECT_EQ(Bytes(file.begin() + 22, file.begin() + 24), (Bytes{0x00, 0x0A}));
    EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 46), (Bytes{0xFF, 0xFF}));
}

// Reading still works while writes are refused. Both the write-back after the load and the later
// save leave the file as it was, raise no error and do not touch the scores in memory.
TEST(TableFile, UnwritableFileKeepsTheTableInMemory) {
    Bytes file = default_file();
    file[1] = 99;
    GameRig gr;
    gr.rig.files().set("kuvero.hi", file);
    gr.rig.files().refuse_writes(true);
    gr.table.lataalista();
    EXPECT_EQ(gr.t.pisteet[1], 99);
    gr.t.pisteet[1] = 7;
    gr.table.talletalista();
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"), file);
    EXPECT_EQ(gr.t.pisteet[1], 7);
}

// Another game in the same directory saved between this game's load and its
// save: its new entries join ours by the insertion rule, and nothing of ours
// is lost. An entry is a score and a name, written here without its dots.
using Entries = std::vector<std::pair<std::uint16_t, std::string>>;

// Writes as many records as there are entries, with scores high byte first. A short name is filled
// up with dots, and one longer than name_length would be cut by the same resize.
Bytes file_of(const Entries& entries) {
    Bytes b;
    for (const auto& [score, name] : entries) {
        b.push_back(static_cast<unsigned char>(score >> 8));
        b.push_back(static_cast<unsigned char>(score & 0xFF));
        std::string padded = name;
        padded.resize(name_length, '.');
        b.insert(b.end(), padded.begin(), padded.end());
    }
    return b;
}

// The names taken from a table already have their full length, so no dots are added and control
// codes or zero bytes stay as they are.
Bytes file_of(const TableState& t) {
    Entries entries;
    for (int r = 1; r <= 9; ++r) entries.push_back({t.pisteet[r], name_of(t, r)});
    return file_of(entries);
}

// Needs at least nine entries, because it reads one for each rank without checking the size. The
// order is kept even where the scores are not sorted.
TableState table_of(const Entries& entries) {
    TableState t;
    for (int r = 1; r <= 9; ++r) {
        t.pisteet[r] = entries[r - 1].first;
        std::string padded = entries[r - 1].second;
        padded.resize(name_length, '.');
        set_name(t, r, padded);
    }
    return t;
}

// One save with three tables in play: what this game loaded, what it holds now, and what it finds
// in the file. The difference between the first and the third tells which entries are new.
struct MergeCase {
    const char* what;
    std::optional<Entries> base;  // the file this game loaded; none: there was none
    Entries ours;                 // this game's table when it saves
    std::optional<Bytes> theirs;  // the file at that save; none: it is gone
    Entries expected;
};

// An entry in the file that was not in the loaded table is new, and it goes into ours below equal
// scores, with nine kept. For example, ours begins 100, 45 and the file has a new 80: the result
// begins 100, 80, 45, and our last entry, 10, drops out.
TEST(TableFile, AnotherGamesSaveIsMergedByTheInsertionRule) {
    const Entries defaults = {{45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}, {5, ""}};
    // The defaults after a game of 100 points by "A": each default moved down one rank and the 5
    // fell off.
    const Entries ours_a = {{100, "A"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}};
    // Scores out of order and names with control codes, zero bytes and 0xFF: with nothing to
    // merge, the save must neither sort nor alter them.
    const Entries odd = {{5, "\x1b[2J"}, {65535, "\r\n"}, {45, ""}, {45, ""}, {0, ""},
                         {300, "z"}, {20, std::string(20, '\0')}, {15, "\xff"}, {1, "q"}};
    // Duplicates are counted, not just looked up: if the file has two entries of 45 with dots and
    // the loaded table had one, the second is new. A new entry that only equals our ninth, such as
    // X with 40, finds no place.
    const MergeCase cases[] = {
        {"nobody else saved: ours exactly, out of order and all", defaults, odd, file_of(defaults), odd},
        {"the file is gone: ours", defaults, ours_a, std::nullopt, ours_a},
        {"the file is cut short: it is no table, ours", defaults, ours_a, Bytes(100, 0x41), ours_a},
        {"the file is empty: ours", defaults, ours_a, Bytes{}, ours_a},
        {"their new entry ranks among ours",
         defaults,
         ours_a,
         file_of({{80, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}}),
         {{100, "A"}, {80, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}},
        {"an equal score does not displace ours",
         defaults,
         ours_a,
         file_of({{100, "B"}, {45, ""}, {45, "C"}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}),
         {{100, "A"}, {100, "B"}, {45, ""}, {45, "C"}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}}},
        {"scores compare unsigned",
         defaults,
         ours_a,
         file_of({{65535, "B"}, {32768, "C"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}),
         {{65535, "B"}, {32768, "C"}, {100, "A"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}}},
        {"their new entries keep their order",
         defaults,
         ours_a,
         file_of({{60, "B"}, {60, "C"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}),
         {{100, "A"}, {60, "B"}, {60, "C"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}}},
        {"not above our ninth: dropped, nine kept",
         defaults,
         {{100, "A"}, {95, "B"}, {90, "C"}, {85, "D"}, {80, "E"}, {75, "F"}, {70, "G"}, {45, ""}, {40, ""}},
         file_of({{45, ""}, {40, ""}, {40, "X"}, {35, ""}, {30, "Y"}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}),
         {{100, "A"}, {95, "B"}, {90, "C"}, {85, "D"}, {80, "E"}, {75, "F"}, {70, "G"}, {45, ""}, {40, ""}}},
        {"an entry made twice counts twice",
         defaults,
         ours_a,
         file_of({{45, ""}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}}),
         {{100, "A"}, {45, ""}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}},
        {"no file at load: the defaults were ours, the other game's entry is new",
         std::nullopt,
         ours_a,
         file_of({{70, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}}),
         {{100, "A"}, {70, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}},
        {"the file had a tail: only the table counts",
         defaults,
         ours_a,
         [] {
             Bytes b = file_of({{70, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}});
             // Thirty bytes after the ninth record make the file 228 bytes long. They must neither
             // spoil the comparison nor reach the saved file.
             b.insert(b.end(), 30, 0x07);
             return b;
         }(),
         {{100, "A"}, {70, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}},
    };
    for (const MergeCase& c : cases) {
        GameRig gr;
        // The file must be there before the load, since what is loaded now is what the save later
        // compares with.
        if (c.base) gr.rig.files().set("kuvero.hi", file_of(*c.base));
        gr.table.lataalista();
        // Stands in for the games played since the load. It must follow lataalista, which fills
        // the same table, and it leaves the loaded entries remembered for the merge untouched.
        gr.t = table_of(c.ours);
        if (c.theirs)
            gr.rig.files().set("kuvero.hi", *c.theirs);
        else
            gr.rig.files().remove("kuvero.hi");
        gr.table.talletalista();
        ASSERT_TRUE(gr.rig.files().exists("kuvero.hi")) << c.what;
        EXPECT_EQ(gr.rig.files().get("kuvero.hi"), file_of(c.expected)) << c.what;
        // The game goes on with its own table: what others stored joins it at its next start.
        EXPECT_EQ(file_of(gr.t), file_of(c.ours)) << c.what << ": the table in memory";
        // Saving again with nobody else in between merges nothing twice.
        gr.table.talletalista();
        // The file now holds the other game's entries, which the table in memory still lacks. The
        // second save must therefore keep them without taking them for new ones and adding them
        // again.
        EXPECT_EQ(gr.rig.files().get("kuvero.hi"), file_of(c.expected)) << c.what << ": saved again";
    }
}

// A table shared as it changes is saved as soon as a name is entered, not
// only at the end; while the name is typed it is not saved from outside.
TEST(TableFile, ASharedTableIsSavedAfterEachEntry) {
    // The same entry is made with and without the setting, to show that it is
    // save_after_each_entry that causes the write.
    for (bool shared : {false, true}) {
        GameRig gr(typed(text_keys("Ab\r")));
        gr.game.graffamoodi();
        gr.table.lataalista();
        // With no file left after the load, one found later must have been written by the name
        // entry.
        gr.rig.files().remove("kuvero.hi");
        if (shared) gr.table.save_after_each_entry();
        EXPECT_FALSE(gr.table.entering_name());
        gr.table.listamuuttuu(100, mode_normal);
        EXPECT_FALSE(gr.table.entering_name()) << "the entry is over";
        ASSERT_EQ(gr.rig.files().exists("kuvero.hi"), shared) << "shared: " << shared;
        if (!shared) continue;
        const Bytes& file = gr.rig.files().get("kuvero.hi");
        ASSERT_EQ(file.size(), 198U);
        // Bytes 0 and 1 are rank 1's score, so its name takes bytes 2 to 21.
        EXPECT_EQ(std::string(file.begin() + 2, file.begin() + 22), "Ab" + dots.substr(2));
    }
}

// A shared table saved again and again: what another game stored joins the
// file at each save, never this game's own table, whose next entries still
// join the file beside the other game's by the insertion rule.
TEST(TableFile, OthersEntriesJoinTheFileNotTheGamesTable) {
    const Entries defaults = {{45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}, {5, ""}};
    GameRig gr(typed(text_keys("C\r")));
    gr.game.graffamoodi();
    gr.rig.files().set("kuvero.hi", file_of(defaults));
    gr.table.lataalista();
    gr.table.save_after_each_entry();
    // Stands in for the other game's save, made after this game loaded the defaults. Its 80 is
    // thus new to the next save.
    gr.rig.files().set("kuvero.hi",
                       file_of({{80, "B"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}}));
    gr.table.talletalista();
    EXPECT_EQ(file_of(gr.t), file_of(defaults)) << "the game's table after another game's store";
    // The game never took in the 80, so its own table puts 60 at rank 1. The save that follows the
    // entry puts it below the 80 in the file, where 10 as well as 5 has dropped out.
    gr.table.listamuuttuu(60, mode_normal);
    EXPECT_EQ(file_of(gr.t),
              file_of({{60, "C"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}, {10, ""}}));
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"),
              file_of({{80, "B"}, {60, "C"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}));
    gr.table.talletalista();
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"),
              file_of({{80, "B"}, {60, "C"}, {45, ""}, {40, ""}, {35, ""}, {30, ""}, {25, ""}, {20, ""}, {15, ""}}))
        << "saved again, nothing twice";
}

// A game that stops at the name prompt (a halt, a page hidden there) has
// the name as typed so far in its table: its bytes, merged with nothing,
// are what a save then writes where no other game saved meanwhile.
TEST(TableFile, TheNameAsTypedSoFarIsInTheTablesBytes) {
    // There is no Enter, so the keys run out after two letters while the entry waits for a third.
    GameRig gr(typed(text_keys("Ab")));
    gr.game.graffamoodi();
    gr.table.lataalista();
    gr.table.save_after_each_entry();
    // Tactics mode would put '+' in the twentieth place when the entry ends. The dot still there
    // shows that the mark is not set while the name is being typed.
    EXPECT_THROW(gr.table.listamuuttuu(100, mode_tactics), Halt) << "the keys end at the prompt";
    // The flag stays set when Halt leaves the entry, so a caller can still tell that the name is
    // unfinished.
    ASSERT_TRUE(gr.table.entering_name());
    // This variable hides the function typed() for the rest of the test.
    const Bytes typed = gr.table.file_bytes();
    ASSERT_EQ(typed.size(), 198U);
    EXPECT_EQ(std::string(typed.begin() + 2, typed.begin() + 22), "Ab" + dots.substr(2)) << "no mark yet";
    // The score is already in its place at rank 1 while the name is being typed, so a stop at the
    // prompt does not lose it.
    EXPECT_EQ(typed[0] * 256 + typed[1], 100);
    // No file exists at this point, so the save has nothing to merge and writes the same bytes as
    // file_bytes gave.
    gr.table.talletalista();
    EXPECT_EQ(gr.rig.files().get("kuvero.hi"), typed);
    EXPECT_EQ(gr.table.file_bytes(), typed) << "the table is as it was";
}

}  // namespace
}  // namespace kuvero
