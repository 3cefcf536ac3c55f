#include "pilot.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <random>

#include "console/files.hpp"
#include "console/machine.hpp"
#include "shell/program.hpp"
#include "table/table.hpp"

namespace kuvero::pilot {

Cycle::Cycle() {
    for (auto& column : index_) column.fill(-1);
    int i = 0;
    auto add = [&](int x, int y) {
        index_[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = static_cast<std::int16_t>(i);
        cells_[static_cast<std::size_t>(i++)] = {x, y};
    };
    for (int x = 1; x <= 30; ++x) add(x, 1);
    for (int y = 2; y <= 30; ++y) {
        bool leftwards = (y % 2) == 0;
        for (int k = 0; k < 29; ++k) add(leftwards ? 30 - k : 2 + k, y);
    }
    for (int y = 30; y >= 2; --y) add(1, y);
}

int Cycle::index(int x, int y) const {
    if (x < 0 || x >= field_size || y < 0 || y >= field_size) return -1;
    return index_[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

const Cycle& cycle() {
    static const Cycle c;
    return c;
}

namespace {

constexpr int dx[4] = {1, 0, -1, 0};
constexpr int dy[4] = {0, 1, 0, -1};
// Short cuts keep this many cells clear before the tail, for growth.
constexpr int tail_margin = 4;
// Past this length the worm keeps to the cycle.
constexpr int cycle_only_length = 400;
// A move must lead at least this far on (two rows), or as far as any does.
constexpr int lookahead = 64;
constexpr int lookahead_cells = 120;
constexpr int short_worm = 12;

std::int8_t cell_at(const GameState& g, int x, int y) {
    if (x < 0 || x >= field_size || y < 0 || y >= field_size) return wall_cell;
    return g.kentta[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

bool passable(std::int8_t v) { return v == floor_cell || v == apple_cell; }

int ahead(int from, int to) { return ((to - from) % Cycle::length + Cycle::length) % Cycle::length; }

// Cells reachable from (x, y) over floor and apples: how much room a move leaves.
int room(const GameState& g, int x, int y) {
    std::array<std::array<bool, field_size>, field_size> seen{};
    std::deque<std::pair<int, int>> todo{{x, y}};
    seen[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = true;
    int count = 0;
    while (!todo.empty()) {
        auto [cx, cy] = todo.front();
        todo.pop_front();
        ++count;
        for (int d = 0; d < 4; ++d) {
            int nx = cx + dx[d];
            int ny = cy + dy[d];
            if (!passable(cell_at(g, nx, ny))) continue;
            auto& s = seen[static_cast<std::size_t>(nx)][static_cast<std::size_t>(ny)];
            if (s) continue;
            s = true;
            todo.emplace_back(nx, ny);
        }
    }
    return count;
}

int nearest_apple_ahead(const GameState& g, int head) {
    int best = Cycle::length;
    for (int x = 1; x <= 30; ++x)
        for (int y = 1; y <= 30; ++y)
            if (g.kentta[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] == apple_cell) {
                int d = ahead(head, cycle().index(x, y));
                if (d > 0 && d < best) best = d;
            }
    return best;
}

int ending_direction(const GameState& g, int hx, int hy) {
    for (int d = 0; d < 4; ++d)
        if (!passable(cell_at(g, hx + dx[d], hy + dy[d]))) return d;
    return g.suunta;
}

// Off the cycle (a wall block in the way): the free neighbour with most room.
int roomiest_direction(const GameState& g, int hx, int hy) {
    int best = g.suunta;
    int best_room = -1;
    for (int d = 0; d < 4; ++d) {
        int nx = hx + dx[d];
        int ny = hy + dy[d];
        if (!passable(cell_at(g, nx, ny))) continue;
        int r = room(g, nx, ny);
        if (r > best_room) best = d, best_room = r;
    }
    return best;
}

// How far along the cycle the worm can get from each cell ahead of the head
// (by offset 1..last), moving only forward: a wall block can make a stretch
// ahead a dead end, to be skipped before it is entered. -1 for a cell that
// is not free.
using Reach = std::array<int, Cycle::length>;
void reach_ahead(const GameState& g, int head, int last, Reach& reach) {
    for (int k = last; k >= 1; --k) {
        auto [x, y] = cycle().at(head + k);
        auto& r = reach[static_cast<std::size_t>(k)];
        r = -1;
        if (!passable(cell_at(g, x, y))) continue;
        r = k;
        for (int d = 0; d < 4; ++d) {
            int to = cycle().index(x + dx[d], y + dy[d]);
            if (to < 0) continue;
            int off = ahead(head, to);
            if (off > k && off <= last) r = std::max(r, reach[static_cast<std::size_t>(off)]);
        }
    }
}

}  // namespace

int choose_direction(const GameState& g, bool ending) {
    int hx = g.mx[1];
    int hy = g.my[1];
    if (ending) return ending_direction(g, hx, hy);
    int head = cycle().index(hx, hy);
    if (head < 0) return g.suunta;
    // A worm this short cannot shut itself in: where it lies along the cycle
    // does not matter (a new worm may set off against the cycle).
    int tail_gap = Cycle::length;
    if (g.mpit > short_worm) {
        int tail = cycle().index(g.mx[static_cast<std::size_t>(g.mpit)], g.my[static_cast<std::size_t>(g.mpit)]);
        if (tail >= 0) tail_gap = ahead(head, tail);
    }
    // Every move goes forward along the cycle and stays short of the tail, so
    // that the body lies in cycle order behind the head and is never met.
    const int last = tail_gap - tail_margin - 1;
    if (last < 1) return roomiest_direction(g, hx, hy);
    // Dead ends are looked for only this far ahead; a longer skip is taken
    // to lead on.
    const int seen = std::min(last, lookahead_cells);
    Reach reach;
    reach_ahead(g, head, seen, reach);
    auto goes = [&](int step) { return step > seen ? step + lookahead : reach[static_cast<std::size_t>(step)]; };
    int farthest = 0;
    for (int d = 0; d < 4; ++d) {
        int to = cycle().index(hx + dx[d], hy + dy[d]);
        if (to >= 0 && passable(cell_at(g, hx + dx[d], hy + dy[d])) && ahead(head, to) <= last)
            farthest = std::max(farthest, goes(ahead(head, to)));
    }
    int apple = nearest_apple_ahead(g, head);
    int best = -1;
    int best_step = 0;
    // A wall block on the cycle: the shortest skip past it.
    int skip = -1;
    int skip_step = Cycle::length;
    for (int d = 0; d < 4; ++d) {
        int to = cycle().index(hx + dx[d], hy + dy[d]);
        if (to < 0 || !passable(cell_at(g, hx + dx[d], hy + dy[d]))) continue;
        int step = ahead(head, to);
        if (step < 1 || step > last) continue;
        // No move into a dead end while another leads on.
        int on = goes(step);
        if (on < 0 || on < std::min(farthest, step + lookahead)) continue;
        bool follows = step == 1;
        bool short_cut = g.mpit < cycle_only_length && step > 1 && step <= apple;
        if ((follows || short_cut) && step > best_step) best = d, best_step = step;
        if (step > 1 && step < skip_step) skip = d, skip_step = step;
    }
    if (best >= 0) return best;
    if (skip >= 0) return skip;
    return roomiest_direction(g, hx, hy);
}

int follow_cycle(const GameState& g) {
    int head = cycle().index(g.mx[1], g.my[1]);
    if (head < 0) return g.suunta;
    auto [nx, ny] = cycle().at(head + 1);
    int ddx = nx - g.mx[1];
    int ddy = ny - g.my[1];
    return ddx == 1 ? 0 : ddy == 1 ? 1 : ddx == -1 ? 2 : 3;
}

Key steering_key(int direction, bool arrow) {
    static constexpr std::uint8_t digits[4] = {'6', '2', '4', '8'};
    static constexpr std::uint8_t scans[4] = {77, 80, 75, 72};
    auto d = static_cast<std::size_t>(direction & 3);
    return arrow ? Key::extended(scans[d]) : Key::plain(digits[d]);
}

void lay_worm(Game& game, GameState& g, int length) {
    for (int x = 0; x < field_size; ++x)
        for (int y = 0; y < field_size; ++y) {
            bool border = x == 0 || y == 0 || x == field_size - 1 || y == field_size - 1;
            game.piirra(static_cast<std::int8_t>(x), static_cast<std::int8_t>(y), border ? wall_cell : floor_cell);
        }
    // The head a little way along the cycle, the body and history behind it.
    const int head = length + 40;
    for (int k = 1; k < history_size; ++k) {
        auto [x, y] = cycle().at(head - (k - 1));
        g.mx[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(x);
        g.my[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(y);
    }
    for (int k = length; k >= 1; --k) game.piirra(g.mx[static_cast<std::size_t>(k)], g.my[static_cast<std::size_t>(k)], worm_cell);
    g.mpit = static_cast<std::int16_t>(length);
    int ddx = g.mx[1] - g.mx[2];
    int ddy = g.my[1] - g.my[2];
    g.suunta = static_cast<std::int8_t>(ddx == 1 ? 0 : ddy == 1 ? 1 : ddx == -1 ? 2 : 3);
}

namespace {

class PilotDevice : public Device {
public:
    explicit PilotDevice(const Options& options) : options_(options), random_(options.seed) {}

    void attach(const GameState& g) { g_ = &g; }
    const std::vector<std::pair<Millis, Key>>& pressed() const { return pressed_; }
    const std::vector<GameSummary>& games() const { return games_; }

    void poll(Millis now, const Screen&, KeyBuffer& keys) override {
        // Keys are pressed only at the first look at the keyboard at a clock
        // time: a replay hands a key over at exactly that look.
        if (polled_ && now == last_poll_) return;
        polled_ = true;
        last_poll_ = now;
        if (phase_ == Phase::menu)
            at_menu(now, keys);
        else if (phase_ == Phase::game)
            at_tick(now, keys);
    }

    void wait(Millis now, Millis until, const Screen& screen) override {
        if (!options_.capture) return;
        if (phase_ == Phase::game)
            options_.capture(screen, until - now == 75 ? ScreenKind::tick : ScreenKind::game_other);
        if (phase_ == Phase::menu && until - now == 40) options_.capture(screen, ScreenKind::scroller);
    }

    // Only the name entry waits for a key: a few letters, then Enter.
    Millis wait_for_key(Millis now, const Screen&, KeyBuffer& keys) override {
        Millis t = now + pick(150, 600);
        if (name_left_ > 0) {
            --name_left_;
            press(t, Key::plain(static_cast<std::uint8_t>('a' + pick(0, 25))), keys);
        } else {
            press(t, Key::plain(13), keys);
        }
        menu_due_.reset();
        return t;
    }

    void speaker(Millis, int) override {}
    void bell(Millis) override {}

private:
    enum class Phase { menu, game, done };

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    void press(Millis t, const Key& key, KeyBuffer& keys) {
        keys.push(key);
        pressed_.emplace_back(t, key);
    }

    void at_menu(Millis now, KeyBuffer& keys) {
        if (!menu_due_) menu_due_ = now + static_cast<Millis>(40 * pick(1, 60) + pick(0, 39));
        if (now < *menu_due_) return;
        menu_due_.reset();
        bool more = started_ < options_.games && (options_.clock_limit == 0 || now < options_.clock_limit);
        if (!more) {
            press(now, Key::plain(27), keys);
            phase_ = Phase::done;
            return;
        }
        char mode = options_.modes.empty() ? 'x' : options_.modes[static_cast<std::size_t>(started_) % options_.modes.size()];
        press(now, Key::plain(static_cast<std::uint8_t>(mode)), keys);
        ++started_;
        game_start_ = now;
        last_apple_tick_ = 0;
        games_.push_back({});
        phase_ = Phase::game;
    }

    void at_tick(Millis now, KeyBuffer& keys) {
        const GameState& g = *g_;
        GameSummary& game = games_.back();
        game.moodi = g.moodi;
        ++game.ticks;
        if (g.mpit > game.longest) game.longest = g.mpit, game.longest_at = game.ticks;
        bool ending = (options_.game_limit != 0 && now - game_start_ >= options_.game_limit) ||
                      (options_.ticks_at_longest != 0 && game.longest == longest_worm &&
                       game.ticks - game.longest_at >= options_.ticks_at_longest) ||
                      (options_.ticks_without_apple != 0 && game.ticks - last_apple_tick_ >= options_.ticks_without_apple);
        int d = choose_direction(g, ending);
        std::int8_t entered = cell_at(g, g.mx[1] + dx[d], g.my[1] + dy[d]);
        if (entered == apple_cell) last_apple_tick_ = game.ticks;
        // A key taken in the tick that eats an apple makes it worth 1 in
        // normal and slow mode, where an apple left to its own value may be
        // worth 0 and not grow the worm.
        bool value_key = entered == apple_cell && !tactics_mode(g.moodi);
        if (d != g.suunta || value_key)
            press(now, steering_key(d, pick(0, 1) == 1), keys);
        else if (options_.stray_keys > 0 && std::bernoulli_distribution(options_.stray_keys)(random_))
            press(now, stray_key(), keys);
        if (entered == worm_cell || entered == wall_cell || entered == fatal_cell) game_over();
    }

    Key stray_key() {
        switch (pick(0, 3)) {
        case 0:
            return Key::plain(' ');
        case 1:
            return Key::plain('a');
        case 2:
            return Key::extended(59);  // F1
        default:
            return Key::plain('1');
        }
    }

    void game_over() {
        games_.back().pist = g_->pist;
        phase_ = Phase::menu;
        name_left_ = pick(0, 5);
    }

    const Options& options_;
    std::mt19937 random_;
    const GameState* g_ = nullptr;
    Phase phase_ = Phase::menu;
    bool polled_ = false;
    Millis last_poll_ = 0;
    std::optional<Millis> menu_due_;
    Millis game_start_ = 0;
    long last_apple_tick_ = 0;
    int started_ = 0;
    int name_left_ = 0;
    std::vector<std::pair<Millis, Key>> pressed_;
    std::vector<GameSummary> games_;
};

}  // namespace

Result fly(const Options& options) {
    MemoryFiles files;
    if (options.table) files.set(table_file_name, *options.table);
    PilotDevice device(options);
    Machine machine(device, files);
    auto program = std::make_unique<Program>(machine);
    device.attach(program->game_state);
    program->main();

    Result result;
    result.clock = machine.clock();
    result.games = device.games();
    result.demo_text = demo_header(options.table);
    for (const auto& [t, key] : device.pressed()) result.demo_text += demo_key_line(t, key);
    result.demo_text += demo_end_line(result.clock + 1000);
    result.demo = parse_demo(result.demo_text);
    return result;
}

}  // namespace kuvero::pilot
