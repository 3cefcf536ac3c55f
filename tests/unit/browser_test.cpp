// The browser device and its pieces, on a scripted page: keys by their
// browser names, the table's storage, the speaker's samples, and time that
// stands still while the page is hidden.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <utility>

#include "app/play.hpp"
#include "console/utf8.hpp"
#include "demo/demo_file.hpp"
#include "devices/audio/synth.hpp"
#include "devices/browser/browser_device.hpp"
#include "devices/browser/browser_keys.hpp"
#include "devices/browser/page_files.hpp"
#include "devices/browser/speaker_track.hpp"
#include "devices/headless/headless_device.hpp"
#include "table/table.hpp"
#include "support/utf8_cases.hpp"

namespace kuvero {
namespace {

struct KeyCase {
    const char* key;
    const char* code;
    Modifiers mods;
    std::optional<Key> expected;
};

TEST(BrowserKeys, EventsGiveThePcCodes) {
    const Modifiers none{}, shift{true, false, false}, ctrl{false, true, false}, alt{false, false, true};
    const KeyCase cases[] = {
        {"a", "KeyA", none, Key::plain('a')},
        {"A", "KeyA", shift, Key::plain('A')},
        {"\xc3\xa4", "Quote", none, Key::plain(0x84)},      // ä on a Finnish keyboard
        {"\xc3\xa9", "Digit2", none, Key::plain(0x82)},     // é
        {"\xe2\x82\xac", "KeyE", none, std::nullopt},       // € is not in code page 437
        {"+", "Minus", none, Key::plain('+')},
        {" ", "Space", none, Key::plain(' ')},
        {"Enter", "Enter", none, Key::plain(13)},
        {"Escape", "Escape", none, Key::plain(27)},
        {"Backspace", "Backspace", none, Key::plain(8)},
        {"Tab", "Tab", none, Key::plain(9)},
        {"Tab", "Tab", shift, Key::extended(15)},
        {"ArrowUp", "ArrowUp", none, Key::extended(72)},
        {"ArrowLeft", "ArrowLeft", ctrl, Key::extended(115)},
        {"Home", "Home", none, Key::extended(71)},
        {"Delete", "Delete", none, Key::extended(83)},
        {"F1", "F1", none, Key::extended(59)},
        {"F12", "F12", none, Key::extended(134)},
        {"c", "KeyC", ctrl, Key::plain(3)},
        {"x", "KeyX", alt, Key::extended(45)},
        {"q", "KeyQ", alt, Key::extended(16)},              // by the key's place, whatever the layout
        {"8", "Numpad8", none, Key::plain('8')},            // NumLock on
        {"ArrowUp", "Numpad8", none, Key::extended(72)},    // NumLock off
        {"Clear", "Numpad5", none, Key::extended(76)},
        {"Enter", "NumpadEnter", none, Key::plain(13)},
        {"Shift", "ShiftLeft", shift, std::nullopt},
        {"Unidentified", "", none, std::nullopt},
    };
    for (const KeyCase& c : cases) {
        std::optional<Key> got = key_from_browser(c.key, c.code, c.mods);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.key << " " << c.code;
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << c.key << " " << c.code;
        }
    }
}

// A key's name is one character or no key: an overlong or broken name
// never stands for the character it would spell.
TEST(BrowserKeys, KeyNamesDecodeAsEveryReaderDoes) {
    for (const utf8_cases::Case& c : utf8_cases::cases()) {
        std::optional<Key> got = key_from_browser(c.bytes, "KeyA", {});
        std::string alone;
        if (c.characters.size() == 1) append_utf8(alone, c.characters[0]);
        if (alone == c.bytes && c.cp437.size() == 1) {
            EXPECT_EQ(got, Key::plain(static_cast<std::uint8_t>(c.cp437[0]))) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
}

TEST(PageFiles, TheTableIsKeptAsLowerCaseHex) {
    EXPECT_EQ(bytes_to_hex({0x00, 0x05, 0xab, 0xff}), "0005abff");
    EXPECT_EQ(hex_to_bytes("0005ABff"), (std::vector<unsigned char>{0x00, 0x05, 0xab, 0xff}));
    // A stored text of the wrong form reads up to its first bad pair, as a
    // short file does; a last lone digit is no byte.
    EXPECT_EQ(hex_to_bytes("0102zz03"), (std::vector<unsigned char>{0x01, 0x02}));
    EXPECT_EQ(hex_to_bytes("010"), (std::vector<unsigned char>{0x01}));
    EXPECT_TRUE(hex_to_bytes("").empty());
}

// A page whose clock moves only as the device sleeps.
class ScriptedPage : public BrowserPage {
public:
    double now_ms() override { return now; }
    void sleep_until(double deadline) override {
        ++sleeps;
        // A real page wakes the program when a key is typed and when it is
        // hidden or shown.
        double next = deadline;
        if (!typed_at.empty()) next = std::min(next, typed_at.front().first);
        if (hide_from && !is_hidden && !shown_again) next = std::min(next, *hide_from);
        if (is_hidden) next = std::min(next, show_at);
        now = std::max(now, next);
        if (hide_from && !is_hidden && !shown_again && now >= *hide_from) {
            is_hidden = true;
        } else if (is_hidden && now >= show_at) {
            is_hidden = false;
            shown_again = true;
        }
    }
    // Copies only the parts changed onto the canvas, as the page does.
    void present(const std::uint8_t* rgba, const std::vector<Rect>& changed) override {
        ++presents;
        std::size_t pixels = 0;
        for (const Rect& r : changed) {
            EXPECT_FALSE(r.empty());
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= frame_width && r.y + r.h <= frame_height);
            for (int y = r.y; y < r.y + r.h; ++y) {
                const std::size_t at = (static_cast<std::size_t>(y) * frame_width + static_cast<std::size_t>(r.x)) * 4;
                std::copy(rgba + at, rgba + at + static_cast<std::size_t>(r.w) * 4, canvas.begin() + static_cast<long>(at));
            }
            pixels += static_cast<std::size_t>(r.w) * static_cast<std::size_t>(r.h);
        }
        pixels_presented.push_back(pixels);
    }
    std::vector<Key> take_keys() override {
        std::vector<Key> keys;
        while (!typed_at.empty() && typed_at.front().first <= now) {
            keys.push_back(typed_at.front().second);
            typed_at.pop_front();
        }
        return keys;
    }
    bool hidden() override { return is_hidden; }
    void play_samples(std::uint64_t first, const std::int16_t* s, std::size_t count) override {
        places.push_back(first);
        samples.insert(samples.end(), s, s + count);
        block_ends.push_back(samples.size());
    }
    std::optional<std::vector<unsigned char>> load_file(const std::string& name) override {
        auto it = stored.find(name);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    bool store_file(const std::string& name, const std::vector<unsigned char>& bytes) override {
        if (refuse) return false;
        if (!locked) ++stored_unlocked;
        stored[name] = bytes;
        return true;
    }
    void with_lock(const std::string& name, const std::function<void()>& work) override {
        locks.push_back(name);
        locked = true;
        work();
        locked = false;
    }
    bool stored_elsewhere() override { return std::exchange(elsewhere, false); }
    void keep_aside(const std::string& name, const std::vector<unsigned char>& bytes) override {
        aside[name] = bytes;
    }
    std::vector<std::vector<unsigned char>> left_aside(const std::string&) override {
        EXPECT_TRUE(locked) << "what gone tabs left aside is read under the lock";
        return left;
    }
    void drop_left_aside(const std::string&) override {
        EXPECT_TRUE(locked) << "what gone tabs left aside goes under the lock";
        left.clear();
    }
    void clock_is(Millis t) override { clock = t; }
    void typing(bool on) override { typing_told.push_back(on); }

    double now = 1000;
    std::deque<std::pair<double, Key>> typed_at;
    std::optional<double> hide_from;
    double show_at = 0;
    bool is_hidden = false;
    bool shown_again = false;
    int sleeps = 0;
    int presents = 0;
    std::vector<std::uint8_t> canvas = std::vector<std::uint8_t>(frame_bytes, 0);
    std::vector<std::size_t> pixels_presented;  // for each present, the pixels copied
    std::vector<std::int16_t> samples;
    std::vector<std::uint64_t> places;
    std::vector<std::size_t> block_ends;
    std::map<std::string, std::vector<unsigned char>> stored;
    bool refuse = false;
    std::vector<std::string> locks;
    bool locked = false;
    int stored_unlocked = 0;
    bool elsewhere = false;
    std::map<std::string, std::vector<unsigned char>> aside;  // what this page keeps aside
    std::vector<std::vector<unsigned char>> left;             // what gone pages left aside
    Millis clock = 0;
    std::vector<bool> typing_told;
};

TEST(PageFiles, WrittenWholeAtCloseAndReadBack) {
    ScriptedPage page;
    PageFiles files(page);
    EXPECT_EQ(files.open_read("kuvero.hi"), nullptr) << "no item is no file";
    auto out = files.open_write("kuvero.hi");
    for (int b : {1, 2, 255}) out->fputc(b);
    EXPECT_TRUE(page.stored.empty()) << "nothing is kept before the file is closed";
    EXPECT_TRUE(out->fclose());
    EXPECT_EQ(page.stored["kuvero.hi"], (std::vector<unsigned char>{1, 2, 255}));
    auto in = files.open_read("kuvero.hi");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->fgetc(), 1);
    EXPECT_EQ(in->fgetc(), 2);
    EXPECT_EQ(in->fgetc(), 255);
    EXPECT_EQ(in->fgetc(), -1);
    EXPECT_FALSE(files.last_save_failed());

    page.refuse = true;
    out = files.open_write("kuvero.hi");
    out->fputc(7);
    EXPECT_FALSE(out->fclose());
    EXPECT_TRUE(files.last_save_failed()) << "a full storage is a save that failed";
}

// Another tab may have stored the table since this one read it: the save
// takes the page's lock, is shown what is stored then and stores what its
// merge makes of it.
TEST(PageFiles, ASaveMergesWhatIsStoredUnderThePagesLock) {
    ScriptedPage page;
    PageFiles files(page);
    page.stored["kuvero.hi"] = {1, 2};
    std::optional<std::vector<unsigned char>> seen;
    auto out = files.open_write("kuvero.hi");
    out->fputc(9);
    out->merge_at_save([&](const std::optional<Bytes>& now, const std::vector<Bytes>& kept) {
        EXPECT_TRUE(kept.empty()) << "no tab left a table aside";
        seen = now;
        EXPECT_TRUE(page.locked) << "the merge runs under the lock";
        std::vector<unsigned char> merged = now.value_or(std::vector<unsigned char>{});
        merged.push_back(9);
        return merged;
    });
    EXPECT_TRUE(out->fclose());
    EXPECT_EQ(seen, (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(page.stored["kuvero.hi"], (std::vector<unsigned char>{1, 2, 9}));
    EXPECT_EQ(page.locks, std::vector<std::string>{"kuvero.hi"});
    EXPECT_EQ(page.stored_unlocked, 0) << "stored only under the lock";

    page.stored.clear();
    out = files.open_write("kuvero.hi");
    out->merge_at_save([&](const std::optional<Bytes>& now, const std::vector<Bytes>& kept) {
        EXPECT_TRUE(kept.empty()) << "no tab left a table aside";
        seen = now;
        return std::vector<unsigned char>{5};
    });
    EXPECT_TRUE(out->fclose());
    EXPECT_EQ(seen, std::nullopt) << "nothing stored is no file";
    EXPECT_EQ(page.stored["kuvero.hi"], std::vector<unsigned char>{5});
}

// Tabs that were closed or killed while hidden in the middle of a name left
// their tables aside: a save merges them as a disk's save merges the tables
// kept beside the file, and they go once the merge is stored, not before.
TEST(PageFiles, ASaveMergesWhatGoneTabsLeftAside) {
    ScriptedPage page;
    PageFiles files(page);
    files.keep_aside("kuvero.hi", {4, 2});
    EXPECT_EQ(page.aside["kuvero.hi"], (std::vector<unsigned char>{4, 2}));
    EXPECT_TRUE(page.stored.empty()) << "kept aside is not stored";

    page.left = {{7}, {8}};
    std::vector<Bytes> merged_in;
    auto save = [&] {
        auto out = files.open_write("kuvero.hi");
        out->fputc(1);
        out->merge_at_save([&](const std::optional<Bytes>&, const std::vector<Bytes>& kept) {
            merged_in = kept;
            return Bytes{1};
        });
        return out->fclose();
    };
    page.refuse = true;
    EXPECT_FALSE(save());
    EXPECT_EQ(merged_in, (std::vector<Bytes>{{7}, {8}}));
    EXPECT_EQ(page.left.size(), 2U) << "a save that failed leaves them";
    page.refuse = false;
    EXPECT_TRUE(save());
    EXPECT_EQ(merged_in, (std::vector<Bytes>{{7}, {8}}));
    EXPECT_TRUE(page.left.empty()) << "merged and stored, they go";
}

TEST(SpeakerTrack, PiecesAddUpToTheWholeRendering) {
    // The speaker's changes of a chirp and a sweep, rendered as the device
    // renders them (a delay's samples at its start) and at once.
    const std::vector<SpeakerEvent> events = {{10, 1000}, {13, 0}, {40, 523}, {115, 8000}, {118, 0}};
    const Millis end = 200;
    SpeakerTrack track;
    std::vector<std::int16_t> pieces;
    Millis at = 0;
    for (const SpeakerEvent& e : events) {
        for (; at + 7 < e.t; at += 7) track.advance(at + 7, pieces);  // delays of 7 ms
        track.tone(e.t, e.hz, pieces);
        at = e.t;
    }
    track.advance(end, pieces);
    // A stream that goes on has not yet made the file's last sample.
    std::vector<std::int16_t> whole = render_speaker(events, end, SpeakerTrack::rate);
    ASSERT_EQ(pieces.size() + 1, whole.size());
    whole.pop_back();
    EXPECT_EQ(pieces, whole);
}

TEST(SpeakerTrack, SilenceWhileWaitingForAKeyIsNotSent) {
    SpeakerTrack track;
    std::vector<std::int16_t> out;
    track.tone(0, 1000, out);
    track.tone(5, 0, out);
    std::size_t after_tone = out.size();
    EXPECT_EQ(after_tone + 1, sample_at(5, SpeakerTrack::rate));
    track.skip_silence(60'000, out);
    std::size_t after_skip = out.size();
    EXPECT_LE(after_skip, after_tone + 4) << "a minute of silence was rendered";
    // Later samples are placed by the clock, as if the silence had been played.
    track.tone(60'000, 440, out);
    track.advance(60'010, out);
    EXPECT_EQ(out.size() - after_skip, sample_at(60'010, SpeakerTrack::rate) - sample_at(60'000, SpeakerTrack::rate));
    std::vector<std::int16_t> sounding;
    SpeakerTrack on;
    on.tone(0, 1000, sounding);
    on.skip_silence(10, sounding);
    EXPECT_EQ(sounding.size() + 1, sample_at(10, SpeakerTrack::rate)) << "a tone that sounds on is played";
}

TEST(BrowserDevice, TheClockStandsStillWhileThePageIsHidden) {
    ScriptedPage page;
    BrowserDevice device(page);
    int saved = 0;
    device.set_on_hidden([&] { ++saved; });
    Screen screen;
    page.hide_from = 1030;
    page.show_at = 6030;
    device.wait(0, 75, screen);
    // 75 ms of game time, and the 5 s hidden on top of them.
    EXPECT_NEAR(page.now, 1000 + 75 + 5000, 1.0);
    EXPECT_EQ(saved, 1) << "the table is saved as the page is hidden";
    page.hide_from.reset();
    device.wait(75, 150, screen);
    EXPECT_NEAR(page.now, 6075 + 75, 1.0);
}

TEST(BrowserDevice, ATableStoredByAnotherTabIsMergedAndTheClockIsTold) {
    ScriptedPage page;
    BrowserDevice device(page);
    int merged = 0;
    device.set_on_stored_elsewhere([&] { ++merged; });
    Screen screen;
    device.wait(0, 75, screen);
    EXPECT_EQ(merged, 0);
    EXPECT_GE(page.clock, 60U) << "the page knows where the clock stands";
    page.elsewhere = true;
    device.wait(75, 150, screen);
    EXPECT_EQ(merged, 1) << "merged once for the one store";
    EXPECT_GE(page.clock, 135U);
}

// A page on which another tab stores its table once, at a real time.
class PageWithAnotherTab : public ScriptedPage {
public:
    bool stored_elsewhere() override {
        if (other_at && now >= *other_at) {
            stored[table_file_name] = other_table;
            other_at.reset();
            return true;
        }
        return false;
    }
    std::optional<double> other_at;
    Bytes other_table;
};

Bytes nine_scores_of(std::uint16_t score, char name) {
    Bytes bytes;
    for (int rank = 0; rank < table_ranks; ++rank) {
        bytes.push_back(static_cast<unsigned char>(score >> 8));
        bytes.push_back(static_cast<unsigned char>(score & 0xFF));
        bytes.insert(bytes.end(), name_length, static_cast<unsigned char>(name));
    }
    return bytes;
}

// Another tab stores a table of better scores while this tab plays a game
// worth 1 from a table of 0s: the game goes on against its own table (the
// one it loaded, and its own entries), so its name goes in as the replay of
// its recording has it, and the stored table keeps the better scores. Were
// the other tab's entries to join the game's table, the game would not
// make it, and the keys of the name would go to the menu instead, where
// the replay has them typing the name.
TEST(BrowserDevice, AnotherTabsStoreLeavesTheGameAsItsRecordingReplaysIt) {
    PageWithAnotherTab page;
    page.stored[table_file_name] = nine_scores_of(0, '.');
    page.other_at = page.now + 300;
    page.other_table = nine_scores_of(5, 'o');
    const std::pair<Millis, Key> typed[] = {
        {100, Key::plain('-')}, {400, Key::plain('6')},  {5000, Key::plain('A')}, {5001, Key::plain('b')},
        {5002, Key::plain(8)},  {5003, Key::plain('c')}, {5004, Key::plain(13)},  {6000, Key::plain(27)},
        {12000, Key::plain(27)}};
    for (const auto& [t, key] : typed) page.typed_at.push_back({page.now + static_cast<double>(t), key});

    BrowserDevice device(page);
    PageFiles files(page);
    std::string recording;
    device.set_key_log([&](Millis t, const Key& key) { recording += demo_key_line(t, key); });
    std::vector<std::uint16_t> live_entries;
    PlayHooks hooks;
    hooks.started = [&](std::function<void()> save) { device.set_on_hidden(std::move(save)); };
    hooks.shared_table = [&](std::function<void()> save_now, const std::function<std::optional<Bytes>()>&) {
        device.set_on_hidden(save_now);
        device.set_on_stored_elsewhere(std::move(save_now));
    };
    hooks.entry_made = [&](const TableEntryMade& e) { live_entries.push_back(e.mpit); };
    hooks.table_loaded = [&](const std::optional<Bytes>& table) { recording = demo_header(table) + recording; };
    const PlayResult live = play(device, files, hooks);
    recording += demo_end_line(live.clock + 1);
    ASSERT_TRUE(live.program_ended);
    EXPECT_FALSE(page.other_at) << "the other tab's store was not looked at";
    EXPECT_EQ(page.stored[table_file_name], nine_scores_of(5, 'o')) << "a score of 1 does not beat them";

    const Demo demo = parse_demo(recording);
    StringSink snapshots;
    HeadlessDevice replay(demo, snapshots);
    MemoryFiles replay_files;
    replay_files.set(table_file_name, *demo.table);
    std::vector<std::uint16_t> replay_entries;
    PlayHooks replay_hooks;
    replay_hooks.entry_made = [&](const TableEntryMade& e) { replay_entries.push_back(e.mpit); };
    const PlayResult replayed = play(replay, replay_files, replay_hooks);
    EXPECT_TRUE(replayed.program_ended);
    EXPECT_EQ(replayed.clock, live.clock);
    EXPECT_EQ(replay_entries, live_entries);
    EXPECT_EQ(live_entries, std::vector<std::uint16_t>{1});
}

TEST(BrowserDevice, AKeyTypedWhileGetchWaitsEntersAtTheClockTimeWaited) {
    ScriptedPage page;
    BrowserDevice device(page);
    Screen screen;
    KeyBuffer keys;
    std::vector<std::pair<Millis, Key>> logged;
    device.key_source().set_log([&](Millis t, const Key& k) { logged.push_back({t, k}); });
    page.typed_at.push_back({1000 + 300.5, Key::plain('k')});
    Millis when = device.wait_for_key(500, screen, keys);
    EXPECT_EQ(when, 800u);
    ASSERT_TRUE(keys.kbhit());
    EXPECT_EQ(keys.getch(), 'k');
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].first, 800u);
    // The cursor blinks while the program waits: the picture changed twice
    // more (lit, dark, lit) besides the first one.
    EXPECT_GE(page.presents, 3);
}

TEST(BrowserDevice, ThePageIsGivenOnlyWhatChangedAtMostOnceATick) {
    ScriptedPage page;
    BrowserDevice device(page);
    Screen screen;
    KeyBuffer keys;
    screen.gotoxy(31, 20);  // where the cursor stands after each tick
    device.wait(0, 75, screen);
    ASSERT_EQ(page.presents, 1);
    EXPECT_EQ(page.pixels_presented[0], static_cast<std::size_t>(frame_width * frame_height)) << "the first is whole";
    // Ticks of a game: a look at the keyboard, two cells written far apart
    // (the cursor left after the second), the delay.
    const int ticks = 40;
    Millis now = 75;
    for (int tick = 0; tick < ticks; ++tick) {
        device.poll(now, screen, keys);
        screen.gotoxy(10 + tick % 20, 5);
        screen.put('o');
        screen.gotoxy(30, 20);
        screen.put(static_cast<std::uint8_t>('0' + tick % 10));
        device.wait(now, now + 75, screen);
        now += 75;
    }
    EXPECT_EQ(page.presents, 1 + ticks) << "one present a tick, with the blink's changes in it";
    const std::size_t cell = cell_width * cell_height;
    for (std::size_t i = 1; i < page.pixels_presented.size(); ++i)
        EXPECT_LE(page.pixels_presented[i], 3 * cell) << "present " << i << ": more than the two cells and the cursor's";
    // What was left out was the same already: the canvas is the whole picture.
    device.present();
    std::vector<std::uint8_t> expected(frame_bytes);
    draw_text_frame(screen, blink_phase(vga_frame_at(now)), true, expected.data());
    EXPECT_EQ(page.canvas, expected);
}

TEST(BrowserDevice, TheSpeakersSamplesArePlacedOnTheClocksTimeline) {
    ScriptedPage page;
    BrowserDevice device(page);
    Screen screen;
    KeyBuffer keys;
    // A chirp, a long wait for a key with the speaker off, and a tone after it.
    device.speaker(10, 1000);
    device.wait(10, 13, screen);
    device.speaker(13, 0);
    device.wait(13, 40, screen);
    page.typed_at.push_back({page.now + 5000, Key::plain('a')});
    Millis when = device.wait_for_key(40, screen, keys);
    device.speaker(when, 440);
    device.wait(when, when + 20, screen);
    device.speaker(when + 20, 0);

    // Put together on the timeline, the blocks are the replay's WAV file,
    // silence where nothing was sent.
    const Millis end = when + 20;
    std::vector<std::int16_t> whole = render_speaker({{10, 1000}, {13, 0}, {when, 440}, {when + 20, 0}}, end,
                                                     SpeakerTrack::rate);
    whole.pop_back();  // a stream that goes on has not made the file's last sample yet
    std::vector<std::int16_t> timeline(whole.size(), 0);
    ASSERT_GE(page.places.size(), 3u);
    std::size_t at = 0;
    std::uint64_t furthest = 0;
    for (std::size_t b = 0; b < page.places.size(); ++b) {
        std::size_t count = page.block_ends[b] - at;
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_LT(page.places[b] + i, timeline.size());
            timeline[page.places[b] + i] = page.samples[at + i];
        }
        at += count;
        furthest = std::max<std::uint64_t>(furthest, page.places[b] + count);
    }
    EXPECT_LT(page.samples.size(), whole.size() / 2) << "the silence while waiting was sent";
    EXPECT_EQ(furthest, whole.size());
    EXPECT_EQ(timeline, whole);
}

TEST(BrowserDevice, AReplayShowsEachSnapshotAndStopsOnThePlayersEsc) {
    Demo demo = parse_demo("kuvero-demo 1\n100 key 120\n250 snap\n5000 end\n");
    ScriptedPage page;
    BrowserDevice device(page, &demo);
    std::vector<Millis> snapped;
    std::vector<std::uint8_t> frame_at_snap;
    device.set_snapshots({250}, [&](Millis t) {
        snapped.push_back(t);
        frame_at_snap = page.canvas;
    });
    Screen screen;
    screen.textmode(Screen::mode_40);
    screen.put('Z');
    KeyBuffer keys;
    EXPECT_EQ(device.wait_for_key(0, screen, keys), 100u);
    EXPECT_EQ(keys.getch(), 120) << "the demo's key, at its time";
    EXPECT_TRUE(page.typing_told.empty()) << "a replay's keys are not the player's to type";
    device.wait(100, 300, screen);
    ASSERT_EQ(snapped, (std::vector<Millis>{250}));
    std::vector<std::uint8_t> expected(frame_bytes);
    draw_text_frame(screen, blink_phase(vga_frame_at(250)), true, expected.data());
    EXPECT_EQ(frame_at_snap, expected) << "the picture at the snapshot is the screen at its clock";

    page.typed_at.push_back({page.now, Key::plain(27)});
    try {
        device.wait(300, 375, screen);
        FAIL() << "the player's Esc did not stop the replay";
    } catch (const Halt& halt) {
        EXPECT_EQ(halt.reason, Halt::Reason::replay_end);
    }
}

// The page is told when the game waits for keys to be typed (a name), once
// for every key of it, and when the game goes on to its delays again.
TEST(BrowserDevice, ThePageIsToldWhileTheGameWaitsForTypedKeys) {
    ScriptedPage page;
    BrowserDevice device(page);
    Screen screen;
    KeyBuffer keys;
    device.poll(0, screen, keys);
    device.wait(0, 75, screen);
    EXPECT_TRUE(page.typing_told.empty());
    page.typed_at.push_back({page.now + 200, Key::plain('n')});
    page.typed_at.push_back({page.now + 400, Key::plain(13)});
    Millis when = device.wait_for_key(75, screen, keys);
    EXPECT_EQ(keys.getch(), 'n');
    device.poll(when, screen, keys);
    when = device.wait_for_key(when, screen, keys);
    EXPECT_EQ(keys.getch(), 13);
    EXPECT_EQ(page.typing_told, (std::vector<bool>{true}));
    device.wait(when, when + 40, screen);
    device.wait(when + 40, when + 80, screen);
    EXPECT_EQ(page.typing_told, (std::vector<bool>{true, false}));
    page.typed_at.push_back({page.now + 100, Key::plain(27)});
    device.wait_for_key(when + 80, screen, keys);
    device.finish(screen);
    EXPECT_EQ(page.typing_told, (std::vector<bool>{true, false, true, false})) << "the program's end ends the typing";
}

}  // namespace
}  // namespace kuvero
