#include "json/value.hpp"

#include "json/dom.hpp"

namespace norvu::json {

namespace {

simdjson::dom::parser fresh_parser() {
  simdjson::dom::parser p;
  // The depth set here is kept when the parser grows for larger texts.
  if (p.allocate(64 * 1024, kMaxDepth) != simdjson::SUCCESS) {
    // Out of memory now; the first parse reports it.
  }
  return p;
}

simdjson::dom::parser& thread_parser() {
  thread_local simdjson::dom::parser parser = fresh_parser();
  return parser;
}

Value from_dom_impl(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::NULL_VALUE:
      return Value(nullptr);
    case element_type::BOOL:
      return Value(bool(e.get_bool().value_unsafe()));
    case element_type::INT64:
      return Value(e.get_int64().value_unsafe());
    case element_type::UINT64:
      // Beyond int64 but within 64 bits: kept exact.
      return Value(e.get_uint64().value_unsafe());
    case element_type::DOUBLE:
      return Value(e.get_double().value_unsafe());
    case element_type::STRING: {
      std::string_view s = e.get_string().value_unsafe();
      return Value(std::string(s));
    }
    case element_type::ARRAY: {
      Array a;
      simdjson::dom::array arr = e.get_array().value_unsafe();
      a.reserve(arr.size());
      for (simdjson::dom::element child : arr) a.push_back(from_dom_impl(child));
      return Value(std::move(a));
    }
    case element_type::OBJECT: {
      Object o;
      simdjson::dom::object obj = e.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair kv : obj) {
        // Keys we wrote ourselves come sorted: append without searching.
        if (o.empty() || std::prev(o.end())->first < kv.key) {
          o.emplace_hint(o.end(), std::string(kv.key), from_dom_impl(kv.value));
        } else {
          // A repeated key: the later member wins.
          o.insert_or_assign(std::string(kv.key), from_dom_impl(kv.value));
        }
      }
      return Value(std::move(o));
    }
  }
  return Value(nullptr);
}

}  // namespace

Value value_from_dom(simdjson::dom::element e) { return from_dom_impl(e); }

Result<simdjson::dom::element> parse_dom(std::string_view text, bool padded) {
  simdjson::dom::parser& parser = thread_parser();
  // A parser grown for one huge text would keep its buffers for good: the
  // next small text shrinks it back.
  constexpr std::size_t kKeep = 8u << 20;
  if (parser.capacity() > kKeep && text.size() <= kKeep) parser = fresh_parser();
  // Never parse without the depth limit, even after a failed allocation.
  if (parser.max_depth() != kMaxDepth && parser.allocate(64 * 1024, kMaxDepth) != simdjson::SUCCESS)
    return fail(simdjson::error_message(simdjson::MEMALLOC));
  simdjson::dom::element root;
  auto err = parser.parse(text.data(), text.size(), !padded).get(root);
  if (err) {
    // Integers beyond 64 bits are numbers all the same: read them as doubles.
    // Only on this slow path; a fault elsewhere is placed in the text as given.
    if (auto widened = widen_big_integers(text)) {
      if (!parser.parse(widened->data(), widened->size(), true).get(root)) return root;
    }
    return fail(syntax_message(err, text));
  }
  return root;
}

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Result<Value> parse(std::string_view text) {
  auto root = parse_dom(text);
  if (!root) return fail(root.error());
  return from_dom_impl(*root);
}

}  // namespace norvu::json
