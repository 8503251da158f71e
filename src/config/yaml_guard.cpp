#include "config/yaml_guard.hpp"

#include "core/text.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quorvex::config {
namespace {

// Thrown out of the parser's callbacks to stop at the first problem.
struct refused {
    std::string text;
};

class aliasGuard final : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark&) override {}

    void OnDocumentEnd() override {}

    void OnAnchor(const YAML::Mark&, const std::string& name) override {
        // The parser numbers anchors 1, 2, ... in the order it announces them.
        m_names.push_back(name);
    }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        leaf(mark, anchor, kValueBytes);
    }

    void OnScalar(const YAML::Mark& mark,
                  const std::string&,
                  YAML::anchor_t anchor,
                  const std::string& value) override {
        leaf(mark, anchor, kValueBytes + value.size());
    }

    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        const std::optional<std::size_t>* named =
            anchor < m_anchors.size() ? &m_anchors[anchor] : nullptr;
        if (named == nullptr || !named->has_value()) {
            throw refused{Sprintf("line %d, column %d: the alias *%s stands inside the node it "
                                  "names (an alias cycle)",
                                  mark.line + 1,
                                  mark.column + 1,
                                  nameOf(anchor))};
        }
        leaf(mark, YAML::NullAnchor, **named);
    }

    void OnSequenceStart(const YAML::Mark& mark,
                         const std::string&,
                         YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        open(mark, anchor);
    }

    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark,
                    const std::string&,
                    YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        open(mark, anchor);
    }

    void OnMapEnd() override { close(); }

private:
    // A mapping or list still open, and the size of what it holds so far.
    struct frame {
        YAML::anchor_t anchor;
        std::size_t size;
    };

    std::string nameOf(YAML::anchor_t anchor) const {
        return anchor >= 1 && anchor <= m_names.size() ? m_names[anchor - 1] : std::string("?");
    }

    // The anchor is known from here on, but cannot be expanded until its node is complete.
    void declare(YAML::anchor_t anchor) {
        if (anchor != YAML::NullAnchor) {
            m_anchors.resize(std::max<std::size_t>(m_anchors.size(), anchor + 1));
            m_anchors[anchor].reset();
        }
    }

    void open(const YAML::Mark& mark, YAML::anchor_t anchor) {
        m_mark = mark;
        declare(anchor);
        m_stack.push_back({anchor, kValueBytes});
    }

    void close() {
        frame done = m_stack.back();
        m_stack.pop_back();
        leaf(m_mark, done.anchor, done.size);
    }

    // Adds a complete node, its size with every alias expanded, to the one that holds it.
    void leaf(const YAML::Mark& mark, YAML::anchor_t anchor, std::size_t size) {
        m_mark = mark;
        if (anchor != YAML::NullAnchor) {
            declare(anchor);
            m_anchors[anchor] = size;
        }
        if (m_stack.empty()) {
            return;
        }
        std::size_t& parent = m_stack.back().size;
        parent = std::min(parent + size, kMaxDocumentBytes + 1);
        if (parent > kMaxDocumentBytes) {
            throw refused{Sprintf("line %d, column %d: the document takes more than %d MiB when "
                                  "its aliases are resolved",
                                  mark.line + 1,
                                  mark.column + 1,
                                  kMaxDocumentBytes >> 20)};
        }
    }

    std::vector<std::string> m_names;
    // By anchor number; empty while the anchored node is still open.
    std::vector<std::optional<std::size_t>> m_anchors;
    std::vector<frame> m_stack;
    YAML::Mark m_mark;
};

} // namespace

Status CheckYAMLAliases(std::string_view yaml) {
    std::istringstream in{std::string(yaml)};
    aliasGuard guard;
    try {
        YAML::Parser parser(in);
        parser.HandleNextDocument(guard);
    } catch (const refused& r) {
        return Fail(r.text);
    } catch (const YAML::Exception&) {
        // A syntax error: the loader reports it.
    }
    return {};
}

} // namespace quorvex::config
