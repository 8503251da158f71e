/*
 * Rewrites wiki attachment references in text with a regular expression. updateTextMarkup scans
 * left to right, copies the text between matches unchanged, and hands the groups of each match to
 * rewriteReference. That either reduces a marker that points at the receiving site to the plain
 * name, marks the name with its id from the map, or leaves the match as found. MarkupUpdater
 * applies this with its own map and direction to a comment or to its fields' description.
 */
#include "content/markup.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>

namespace quorvex::content {

namespace {

// Leftmost-first with lazy repetition; [^!] also spans line breaks, as wiki markup allows
// an attachment reference to wrap.
const RE2& attachmentIDRegex() {
    // Groups: 1 the whole marker, 2 its "To-" part, 3 the name, 4 the parameters with their bar.
    // Example: "![External-Attachment-ID-7] a.png|thumbnail!" gives marker
    // "External-Attachment-ID-7", empty group 2, name "a.png" and "|thumbnail".
    static const RE2 pattern(
        R"re(!\[?(External-Attachment-(To-)?ID-\d+)?\]? ?([^!]+?)(\|[^!]+?)?!)re");
    return pattern;
}

struct Reference {
    std::string_view prefix;
    std::string_view toMarker;
    std::string_view name;
    std::string_view parameters;
};

std::string rewriteReference(const Reference& ref,
                             const AttachmentMap& attachmentMap,
                             int syncDirection,
                             std::string_view whole) {
    const bool towardsSource = syncDirection == kSyncToSource;
    // Text bound for the source drops the ID form, text bound for the target drops the To-ID form.
    // Example, towards the target: "![External-Attachment-To-ID-3] b.txt|x!" becomes "!b.txt|x!".
    if (!ref.prefix.empty() && (ref.toMarker.empty() == towardsSource)) {
        // The attachment was copied from the site this text is going to: it bears the
        // plain name there.
        return fmt::format("!{}|{}!", ref.name, ref.parameters);
    }
    // Lookup by the name alone; a marker of the other direction is replaced by a fresh one when
    // the name is in the map.
    const auto it = attachmentMap.find(ref.name);
    if (it == attachmentMap.end()) {
        return std::string(whole);
    }
    // Text bound for the target gets the ID form, which the check above drops again when that text
    // later returns to the source.
    const std::string_view form =
        towardsSource ? "External-Attachment-To-ID-" : "External-Attachment-ID-";
    return fmt::format("![{}{}] {}|{}!", form, it->second, ref.name, ref.parameters);
}

} // namespace

std::string
updateTextMarkup(std::string_view text, const AttachmentMap& attachmentMap, int syncDirection) {
    const RE2& pattern = attachmentIDRegex();
    std::array<re2::StringPiece, 5> groups;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    // Each search covers the whole text from pos onwards; a match needs two exclamation marks, so
    // pos always moves forward.
    while (pos < text.size()
           && pattern.Match(re2::StringPiece(text.data(), text.size()),
                            pos,
                            text.size(),
                            RE2::UNANCHORED,
                            groups.data(),
                            static_cast<int>(groups.size()))) {
        const auto view = [](re2::StringPiece piece) {
            return std::string_view(piece.data(), piece.size());
        };
        const std::string_view whole = view(groups[0]);
        // The groups point into text, so the match's offset is its pointer distance from the
        // start.
        const auto start = static_cast<size_t>(whole.data() - text.data());
        out.append(text.substr(pos, start - pos));
        std::string_view parameters = view(groups[4]);
        if (!parameters.empty()) {
            parameters.remove_prefix(1); // the leading vertical bar
        }
        const Reference ref{view(groups[1]), view(groups[2]), view(groups[3]), parameters};
        out += rewriteReference(ref, attachmentMap, syncDirection, whole);
        pos = start + whole.size();
    }
    // The text after the last match is kept as it is.
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

std::string MarkupUpdater::UpdateCommentMarkup(const std::string& comment) {
    return updateTextMarkup(comment, AttachmentMap, SyncDirection);
}

std::string MarkupUpdater::UpdateDescriptionMarkup() {
    // Without fields there is no description and the result is empty.
    return Fields == nullptr ? std::string()
                             : updateTextMarkup(Fields->Description, AttachmentMap, SyncDirection);
}

} // namespace quorvex::content
