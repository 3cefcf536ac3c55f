// Playing in a browser page: the game itself, or a demo replayed at its
// real speed. The table is kept in the page's storage; every game is
// recorded in the page's own file system, for the page to offer as a demo.
#include <memory>
#include <optional>

#include "app/front_end.hpp"
#include "devices/browser/browser_device.hpp"
#include "devices/browser/js_page.hpp"
#include "devices/browser/page_files.hpp"
#include "table/table.hpp"

namespace kuvero {
namespace {

std::vector<Millis> snap_times(const Demo* demo) {
    std::vector<Millis> times;
    if (!demo) return times;
    for (const DemoEvent& e : demo->events)
        if (e.kind == DemoEvent::Kind::snap) times.push_back(e.t);
    return times;
}

class BrowserFrontEnd : public FrontEnd {
public:
    BrowserFrontEnd(const Demo* demo) : device_(page_, demo), files_(page_) {
        device_.set_snapshots(snap_times(demo), [this](Millis t) { page_.snapshot(t); });
    }

    bool check(std::string&) override { return true; }
    bool open(std::string&) override { return true; }
    Device& device() override { return device_; }
    void log_keys(std::function<void(Millis, const Key&)> log) override { device_.key_source().set_log(std::move(log)); }
    FileSystem* table_files() override { return &files_; }
    void started(std::function<void()> save_table) override { device_.set_on_hidden(std::move(save_table)); }
    bool shares_table() const override { return true; }
    // The page's game is saved as the page goes, as at another tab's store,
    // only between name entries: a merge while a name is typed could move
    // entries under the name being typed. A page hidden in the middle of a
    // name keeps the table with the name as typed so far aside instead, for
    // the next save to merge should the page never be shown again: a signal
    // at the name prompt saves it so in a terminal.
    void table_shared(std::function<void()> save_now, std::function<std::optional<Bytes>()> typed_so_far) override {
        device_.set_on_hidden([this, save_now, typed_so_far = std::move(typed_so_far)] {
            if (std::optional<Bytes> typed = typed_so_far())
                files_.keep_aside(table_file_name, *typed);
            else
                save_now();
        });
        device_.set_on_stored_elsewhere(std::move(save_now));
    }
    void table_entry(const TableEntryMade& entry) override { page_.table_entry(entry.moodi, entry.mpit); }
    void ended(const Machine& machine, const PlayResult& result) override {
        if (result.program_ended)
            device_.finish(machine.screen());
        else
            device_.present();
    }

    void close(const PlayResult&, std::vector<std::string>& failures) override {
        if (files_.last_save_failed()) failures.push_back("cannot keep the table in the page's storage");
        page_.ended();
    }

private:
    JsPage page_;
    BrowserDevice device_;
    PageFiles files_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_browser_front_end(const Options&, const Demo* demo) {
    return std::make_unique<BrowserFrontEnd>(demo);
}

}  // namespace kuvero
