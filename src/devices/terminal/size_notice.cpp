/*
 * Builds one-line notices for a terminal of a given width, each taking the first wording, longest
 * first, that fits the columns.
 */
#include "devices/terminal/size_notice.hpp"

#include <string_view>

namespace kuvero {

std::string size_notice(int need_cols, int need_rows, int cols, int rows) {
    const std::string need = std::to_string(need_cols) + "x" + std::to_string(need_rows);
    const std::string have = std::to_string(cols) + "x" + std::to_string(rows);
    // The longest wording that fits; the last resort is cut to the width.
    const std::string wordings[] = {
        "Terminal too small (" + have + "): make it at least " + need + " to play",
        "Too small (" + have + "), need " + need,
        "Need " + need,
    };
    // Bytes count as columns, so wordings must stay ASCII. Needing 40x24, a 30x10 terminal gets
    // the second, 29 long.
    for (const std::string& text : wordings)
        if (static_cast<int>(text.size()) <= cols) return text;
    // The guard keeps a negative width from becoming a huge length.
    return cols > 0 ? wordings[2].substr(0, static_cast<std::size_t>(cols)) : std::string{};
}

std::string quit_notice(int cols) {
    const std::string_view wordings[] = {"Ctrl+C quits; the table is saved", "Ctrl+C quits, saves table", "Ctrl+C quits"};
    for (std::string_view text : wordings)
        if (static_cast<int>(text.size()) <= cols) return std::string(text);
    // Below 12 columns nothing is returned, not a cut text.
    return {};
}

}  // namespace kuvero
