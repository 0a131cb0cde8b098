/*
 * Splits a path into components, each stored as a begin/end index pair into the original text, so
 * parent and file name come back as slices of the input. A leading '/' becomes Root and a leading
 * lone '.' becomes Cur. Elsewhere, empty and '.' parts are dropped and '..' is kept as Parent.
 * Both queries look only at the last one or two components.
 */
#include "common/path_text.hpp"

#include <vector>

namespace norvu {

namespace {

enum class Kind { Root, Cur, Parent, Normal };
struct Component {
  Kind kind;
  std::size_t begin, end;
};

std::vector<Component> components(std::string_view p) {
  std::vector<Component> out;
  std::size_t i = 0;
  bool root = !p.empty() && p[0] == '/';
  if (root) {
    out.push_back({Kind::Root, 0, 1});
    i = 1;
  } else if (!p.empty() && p[0] == '.' && (p.size() == 1 || p[1] == '/')) {
    out.push_back({Kind::Cur, 0, 1});
    i = 1;
  }
  while (i < p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (part == "..")
      out.push_back({Kind::Parent, i, j});
    else if (!part.empty() && part != ".")
      out.push_back({Kind::Normal, i, j});
    i = j + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> path_parent(std::string_view path) {
  auto comps = components(path);
  if (comps.empty() || comps.back().kind == Kind::Root) return std::nullopt;
  if (comps.size() == 1) return std::string();
  const Component& prev = comps[comps.size() - 2];
  // The parent ends where the second-to-last component ends. For "a/b/", a spans [0,1), so the
  // result is "a". For "/a", Root spans [0,1), so the result is "/".
  return std::string(path.substr(0, prev.end));
}

std::optional<std::string> path_file_name(std::string_view path) {
  auto comps = components(path);
  if (comps.empty() || comps.back().kind != Kind::Normal) return std::nullopt;
  return std::string(path.substr(comps.back().begin, comps.back().end - comps.back().begin));
}

std::string path_join(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + name.size() + 1);
  out.append(dir);
  if (!dir.empty() && dir.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace norvu
