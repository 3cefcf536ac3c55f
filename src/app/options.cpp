/*
 * Turns the command line into an Options value or one error message, and holds the help and
 * version texts. parse_options first has split_values break --name=value into two arguments, then
 * walks the list from left to right, filling fields and stopping at the first bad argument. Rules
 * about a single value are tested during that walk; rules about options that need or exclude each
 * other wait for check(), which sees the finished set, so the order of options on the command line
 * does not matter to them. Callers must look at the error before using the options, which may be
 * half filled.
 */
#include "app/options.hpp"

#include <algorithm>
#include <iterator>

#include "app/version.hpp"
#include "console/messages.hpp"

namespace kuvero {

namespace {

// A clock time in ms as the command line gives it: digits only, at most the
// longest a demo runs.
bool clock_value(const std::string& text, std::uint64_t& v) {
    constexpr std::uint64_t longest = 604800000;
    // The length test comes before the arithmetic, so the sum cannot overflow: nine digits give at
    // most 999999999. It counts leading zeros too, so "000000005" is 5 but the same number with
    // one more zero is refused.
    if (text.empty() || text.size() > 9) return false;
    v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Nine digits can still be too many: 604800001 gets this far and is refused here. By then v
    // has been written, so a caller may use it only when the result is true.
    return v <= longest;
}

// --submit and --hall go to a hall of fame and play nothing.
std::string check_hall(const Options& o) {
    // The mode is stored wherever it stands on the line, so --mode may come before --hall; only
    // its absence at the end is an error.
    if (o.hall_mode && !o.hall) return "--mode needs --hall URL";
    if (o.submit && o.hall) return "--submit and --hall cannot be used together";
    return {};
}

// Returns the message of the first broken rule, or an empty string, so the order of the tests
// decides what the player reads. With --headless and --snap-png but no --play, the complaint is
// about --headless.
std::string check(const Options& o) {
    // Help and version win over any clash between options, as neither starts a run.
    if (o.help || o.version) return {};
    if (std::string hall = check_hall(o); !hall.empty()) return hall;
    if (o.headless && !o.play) return "--headless needs --play FILE";
    if ((o.sound_log || o.sound_wav) && !(o.play && o.headless))
        return "--sound-log and --sound-wav need --play FILE --headless";
    if (o.snap_png && !(o.play && o.headless)) return "--snap-png needs --play FILE --headless";
    // Zero can stand for "not given" because parse_options refuses --snap-every 0.
    if (o.snap_every && !(o.play && o.headless)) return "--snap-every needs --play FILE --headless";
    if (o.gif && !(o.play && o.headless)) return "--gif needs --play FILE --headless";
    // These test whether a value was given, not what it is: --from 0 without --gif is refused like
    // any other start.
    if ((o.from || o.to) && !o.gif) return "--from and --to need --gif FILE";
    // Equal times are refused too, since --from 500 --to 500 would leave an empty span.
    if (o.from && o.to && *o.to <= *o.from) return "--to must come after --from";
    if (o.record && o.play) return "--record and --play cannot be used together";
    if (o.force && !o.record) return "--force needs --record FILE";
    if (o.sound && o.mute) return "--sound and --mute cannot be used together";
    if (o.sound && o.headless) return "--sound is for play in a terminal or a window; a headless replay has --sound-wav FILE";
    if (o.window && o.terminal) return "--window and --terminal cannot be used together";
    if (o.headless && (o.window || o.terminal)) return "--headless cannot be used with --window or --terminal";
    // parse_options leaves window unset when --fullscreen meets --terminal or --headless, so those
    // pairs pass the window tests above and get this message, which names the option the player
    // typed.
    if (o.fullscreen && (o.terminal || o.headless)) return "--fullscreen is for the window";
    // Tests that the option was given, so --wide-lines off is refused here as well. --fullscreen
    // alone also ends up here, because it has set window by now.
    if (o.wide_lines && (o.window || o.headless)) return "--wide-lines is for the terminal";
    if (o.data_home && o.headless) return "--data-home is for play: a headless replay never touches the table";
    return {};
}

// The options that take a value may also be given it as --name=value, as GNU
// programs take it: that is --name value.
std::vector<std::string> split_values(const std::vector<std::string>& given) {
    // Must list every option that parse_options reads a value for. One left out would still work
    // as two arguments, but its --name=value form would be reported as an unknown option, as
    // --mute=1 is.
    static const char* const with_value[] = {"--play",       "--record", "--sound-log", "--sound-wav", "--snap-png",
                                             "--gif",        "--from",   "--to",        "--wide-lines", "--aspect",
                                             "--snap-every", "--submit", "--hall",      "--mode"};
    std::vector<std::string> args;
    for (const std::string& a : given) {
        // Only the first equals sign splits, so the value may hold more of them: --play=a=b
        // becomes --play and a=b. With nothing after the sign, the value is an empty string.
        const std::size_t equals = a.find('=');
        const bool takes_one = equals != std::string::npos &&
                               std::find(std::begin(with_value), std::end(with_value), a.substr(0, equals)) !=
                                   std::end(with_value);
        if (takes_one) {
            args.push_back(a.substr(0, equals));
            args.push_back(a.substr(equals + 1));
        } else {
            args.push_back(a);
        }
    }
    return args;
}

}  // namespace

OptionsResult parse_options(const std::vector<std::string>& given) {
    const std::vector<std::string> args = split_values(given);
    OptionsResult result;
    Options& o = result.options;
    std::string plays;  // an option of a run, which --submit and --hall are not
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Keeps the first such option, to be named in the error after the loop. Values do not
        // reach this line, because value() moves i past them: --hall URL --mode slow leaves plays
        // empty, and a --mute after it sets plays to --mute.
        if (a != "--submit" && a != "--hall" && a != "--mode" && plays.empty()) plays = a;
        // Takes the next argument, whatever it looks like, and steps i over it. With none left it
        // sets the error and leaves the slot as it was. An option given twice keeps its last
        // value. The name in the message stays right after i moves, because a still refers to the
        // option itself.
        auto value = [&](std::optional<std::string>& slot, const char* what = "a file name") {
            if (i + 1 >= args.size()) {
                result.error = a + " needs " + what;
                return;
            }
            slot = args[++i];
        };
        if (a == "--play")
            value(o.play);
        else if (a == "--record")
            value(o.record);
        else if (a == "--sound-log")
            value(o.sound_log);
        else if (a == "--sound-wav")
            value(o.sound_wav);
        else if (a == "--snap-png")
            value(o.snap_png, "a directory");
        else if (a == "--gif")
            value(o.gif);
        else if (a == "--snap-every" || a == "--from" || a == "--to") {
            // A local that stays empty when the value is missing, so the tests below are skipped
            // and the error set by value() is kept.
            std::optional<std::string> text;
            value(text, "a clock time in ms");
            const bool every = a == "--snap-every";
            std::uint64_t t = 0;
            // Zero is a valid clock time for --from and --to but not a valid interval: --from 0
            // passes, --snap-every 0 does not, and the message gives the lower bound that applies.
            if (text && (!clock_value(*text, t) || (every && t == 0)))
                result.error = a + " needs a clock time in ms (" + (every ? "1" : "0") + " to 604800000), not '" +
                               printable(*text) + "'";
            else if (text && every)
                o.snap_every = t;
            else if (text)
                (a == "--from" ? o.from : o.to) = t;
        } else if (a == "--wide-lines") {
            std::optional<std::string> choice;
            value(choice, "on or off");
            if (choice && (*choice == "on" || *choice == "off"))
                o.wide_lines = *choice == "on";
            else if (choice)
                result.error = "--wide-lines must be on or off, not '" + printable(*choice) + "'";
        } else if (a == "--aspect") {
            std::optional<std::string> shape;
            value(shape, "4:3 or square");
            // Needed because 4:3 is also the default: the aspect alone cannot tell a player who
            // asked for it from one who said nothing.
            o.aspect_given = true;
            if (shape && *shape == "square")
                o.aspect = Aspect::square;
            else if (shape && *shape == "4:3")
                o.aspect = Aspect::four_by_three;
            else if (shape)
                result.error = "--aspect must be 4:3 or square, not '" + printable(*shape) + "'";
        } else if (a == "--submit") {
            value(o.submit, "a hall's URL and a demo file");
            // Reads a second value only if the first was there; otherwise this call would replace
            // the message about the URL with one about the file. --submit=URL FILE works too,
            // since splitting leaves FILE as the next argument.
            if (result.error.empty()) value(o.submit_file, "a demo file after the URL");
        } else if (a == "--hall")
            value(o.hall, "a hall's URL");
        else if (a == "--mode") {
            value(o.hall_mode, "normal, slow, tactics or tactics2");
            if (o.hall_mode && *o.hall_mode != "normal" && *o.hall_mode != "slow" && *o.hall_mode != "tactics" &&
                *o.hall_mode != "tactics2")
                result.error = "--mode must be normal, slow, tactics or tactics2, not '" + printable(*o.hall_mode) + "'";
        } else if (a == "--force")
            o.force = true;
        else if (a == "--headless")
            o.headless = true;
        else if (a == "--window")
            o.window = true;
        else if (a == "--terminal")
            o.terminal = true;
        else if (a == "--fullscreen")
            o.fullscreen = true;
        else if (a == "--data-home")
            o.data_home = true;
        else if (a == "--mute")
            o.mute = true;
        else if (a == "--sound")
            o.sound = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--version" || a == "-V")
            o.version = true;
        else
            result.error = "unknown option '" + printable(a) + "'";
        // Nothing after the first error is read, so an unknown option is reported even when --help
        // follows it.
        if (!result.error.empty()) return result;
    }
    // Here rather than in check(), because Options does not record which option was typed first.
    // --help and --version are let through, and main answers them before it looks at the hall
    // options.
    if ((o.submit || o.hall) && !plays.empty() && !o.help && !o.version) {
        result.error = std::string(o.submit ? "--submit" : "--hall") + " cannot be used with " + printable(plays);
        return result;
    }
    // Full screen is the window's: asked for alone, it asks for the window,
    // rather than being dropped by a run that plays in the terminal.
    if (o.fullscreen && !o.terminal && !o.headless) o.window = true;
    result.error = check(o);
    return result;
}

// Kept in step with parse_options and check() by hand: a new option, or a changed rule or limit,
// has to be written here as well.
std::string usage_text() {
    return "Usage: kuvero [OPTION]...\n"
           "A worm game. Without options, play it: in the terminal when it is started\n"
           "from one, else in a window.\n"
           "\n"
           "  --record FILE     play, and write the game to FILE as a demo\n"
           "  --force           with --record: overwrite FILE if it exists\n"
           "  --play FILE       replay the demo in FILE\n"
           "  --headless        with --play: replay without a terminal, as fast as possible,\n"
           "                    printing the demo's snapshots to standard output\n"
           "  --sound-log FILE  with --play --headless: write every speaker change to FILE\n"
           "  --sound-wav FILE  with --play --headless: render the speaker to a WAV file\n"
           "  --snap-png DIR    with --play --headless: also write each snapshot as a\n"
           "                    picture, DIR/snap-<T>.png\n"
           "  --snap-every MS   with --play --headless: also a snapshot every MS ms of clock\n"
           "  --gif FILE        with --play --headless: the replay as an animated GIF\n"
           "  --from T, --to T  with --gif: only the replay's clock from T, or up to T (ms)\n"
           "  --window          play in a window\n"
           "  --terminal        play in the terminal, even where there is a display\n"
           "  --fullscreen      play in the window, full screen (Alt+Enter switches)\n"
           "  --wide-lines on|off\n"
           "                    in the terminal: the 40-column screens as double-width\n"
           "                    lines (on) or two columns a letter (off); without it, the\n"
           "                    terminal is asked whether it draws such lines\n"
           "  --data-home       play in $XDG_DATA_HOME/kuvero (~/.local/share/kuvero), made\n"
           "                    when missing, and keep the table there (the desktop entry)\n"
           "  --aspect SHAPE    the window and the pictures at 4:3 as a PC monitor shows\n"
           "                    them (the default, 720x540), or with square pixels (720x400)\n"
           "  --mute            no sound\n"
           "  --sound           sound, or stop if there is no sound device (without it,\n"
           "                    the game plays in silence when there is none)\n"
           "  --submit URL FILE send the demo in FILE to the hall of fame at URL, which\n"
           "                    replays it and lists each game whose name made the table\n"
           "  --hall URL        print the best games in the hall of fame at URL\n"
           "  --mode MODE       with --hall: normal (the default), slow, tactics or tactics2\n"
           "  --help            show this help and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "The high-score table is kept in kuvero.hi in the current directory.\n"
           "The window keeps full screen and its size in $XDG_CONFIG_HOME/kuvero/settings\n"
           "(~/.config/kuvero/settings), where a line 'aspect = square' sets its aspect;\n"
           "the options above count for one run and change nothing kept.\n"
           "\n"
           "Exit status:\n"
           "  0  done\n"
           "  1  the run did its work, but something was not saved or written (the table,\n"
           "     a recording, a WAV file, a sound log, the snapshots), or the window's\n"
           "     display went away (the table is saved), or the hall of fame refused what\n"
           "     --submit sent\n"
           "  2  the run could not start (a usage error, a demo that cannot be read or is\n"
           "     malformed, no terminal, no display for a window, no sound device with\n"
           "     --sound, no hall of fame answering)\n";
}

// Ends its own line, so that main can add the sound line straight after it.
std::string version_text() { return std::string("kuvero ") + kuvero_version + "\n"; }

}  // namespace kuvero
