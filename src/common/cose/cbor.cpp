#include "common/cose/cbor.h"

#include <cstring>
#include <limits>

namespace rix::common::cose::cbor {

using errors::fail;
using errors::failf;
namespace {

// Tags below 24 are encoded in their head byte alone; this libcbor release
// calls tags 6 to 20 in that form malformed.
constexpr uint8_t kShortTagBase = 0xc0;
bool isShortTag(uint8_t head) { return head >= kShortTagBase && head < kShortTagBase + 24; }
bool isUnassignedShortTag(uint8_t head) { return head >= kShortTagBase + 6 && head <= kShortTagBase + 20; }
// The head of a byte string of indefinite length.
constexpr uint8_t kChunkedBytesHead = 0x5f;

// One item head as libcbor's streaming decoder reads it.
struct Head {
  // BytesStart and Break open and close a chunked byte string; Indefinite
  // is any other indefinite-length head.
  enum class Kind { None, Leaf, Bytes, Array, Map, Tag, BytesStart, Break, Indefinite } kind = Kind::None;
  uint64_t value = 0;                    // member count or tag value
  std::span<const uint8_t> content = {};  // of a definite byte string
};

template <typename... Args>
void onLeaf(void* ctx, Args...) {
  static_cast<Head*>(ctx)->kind = Head::Kind::Leaf;
}
void onBytes(void* ctx, cbor_data data, size_t n) { *static_cast<Head*>(ctx) = {Head::Kind::Bytes, n, {data, n}}; }
void onIndefinite(void* ctx) { static_cast<Head*>(ctx)->kind = Head::Kind::Indefinite; }
void onBytesStart(void* ctx) { static_cast<Head*>(ctx)->kind = Head::Kind::BytesStart; }
void onBreak(void* ctx) { static_cast<Head*>(ctx)->kind = Head::Kind::Break; }
void onArray(void* ctx, size_t n) { *static_cast<Head*>(ctx) = {Head::Kind::Array, n}; }
void onMap(void* ctx, size_t n) { *static_cast<Head*>(ctx) = {Head::Kind::Map, n}; }
void onTag(void* ctx, uint64_t tag) { *static_cast<Head*>(ctx) = {Head::Kind::Tag, tag}; }

// Built on first use, so that no static initialisation order matters.
const cbor_callbacks& headCallbacks() {
  static const cbor_callbacks callbacks = [] {
    cbor_callbacks cb = cbor_empty_callbacks;
    cb.uint8 = onLeaf<uint8_t>;
    cb.uint16 = onLeaf<uint16_t>;
    cb.uint32 = onLeaf<uint32_t>;
    cb.uint64 = onLeaf<uint64_t>;
    cb.negint8 = onLeaf<uint8_t>;
    cb.negint16 = onLeaf<uint16_t>;
    cb.negint32 = onLeaf<uint32_t>;
    cb.negint64 = onLeaf<uint64_t>;
    cb.byte_string = onBytes;
    cb.string = onLeaf<cbor_data, size_t>;
    cb.float2 = onLeaf<float>;
    cb.float4 = onLeaf<float>;
    cb.float8 = onLeaf<double>;
    cb.undefined = onLeaf<>;
    cb.null = onLeaf<>;
    cb.boolean = onLeaf<bool>;
    cb.byte_string_start = onBytesStart;
    cb.string_start = onIndefinite;
    cb.indef_array_start = onIndefinite;
    cb.indef_map_start = onIndefinite;
    cb.indef_break = onBreak;
    cb.array_start = onArray;
    cb.map_start = onMap;
    cb.tag = onTag;
    return cb;
  }();
  return callbacks;
}

// Reads the head at `pos` and moves `pos` past it (past the content too,
// for definite strings), whatever its form.
Result<Head> streamHead(std::span<const uint8_t> data, size_t& pos) {
  Head head;
  if (pos < data.size() && isUnassignedShortTag(data[pos])) {
    return failf("CBOR tag {} is not supported here", data[pos] - kShortTagBase);
  }
  cbor_decoder_result r = cbor_stream_decode(data.data() + pos, data.size() - pos, &headCallbacks(), &head);
  if (r.status == CBOR_DECODER_NEDATA) return fail("unexpected end of CBOR data");
  if (r.status != CBOR_DECODER_FINISHED || head.kind == Head::Kind::None) return fail("malformed CBOR data");
  pos += r.read;
  return head;
}

// streamHead for definite lengths only. Declared member counts must fit in
// what is left.
Result<Head> readHead(std::span<const uint8_t> data, size_t& pos) {
  ASSIGN_OR_RETURN(Head head, streamHead(data, pos));
  if (head.kind == Head::Kind::BytesStart || head.kind == Head::Kind::Break || head.kind == Head::Kind::Indefinite) {
    return fail("indefinite-length CBOR items are not supported");
  }
  const uint64_t left = data.size() - pos;
  if ((head.kind == Head::Kind::Array && head.value > left) || (head.kind == Head::Kind::Map && head.value > left / 2)) {
    return fail("unexpected end of CBOR data");
  }
  return head;
}

// The end of the one item that starts at `pos`, with its nesting bounded.
Result<size_t> itemEnd(std::span<const uint8_t> data, size_t pos) {
  std::vector<uint64_t> open;  // items still owed to each open container
  do {
    ASSIGN_OR_RETURN(Head head, readHead(data, pos));
    uint64_t members = 0;
    if (head.kind == Head::Kind::Array) members = head.value;
    if (head.kind == Head::Kind::Map) members = 2 * head.value;
    if (head.kind == Head::Kind::Tag) members = 1;
    if (members > 0) {
      if (open.size() >= kMaxDepth) return fail("CBOR data nested too deeply");
      open.push_back(members);
      continue;
    }
    // One item is complete, and with it every container it was the last of.
    while (!open.empty() && --open.back() == 0) open.pop_back();
  } while (!open.empty());
  return pos;
}

// Walks the item heads without building anything, so that cbor_load only
// ever sees input within the limits.
Status checkShape(std::span<const uint8_t> data) {
  ASSIGN_OR_RETURN(size_t end, itemEnd(data, 0));
  if (end != data.size()) return fail("extra data after CBOR item");
  return {};
}

// The names of the major types but the last (floats and simple values).
std::string_view majorTypeName(cbor_type type) {
  switch (type) {
    case CBOR_TYPE_UINT:
      return "uint64";
    case CBOR_TYPE_NEGINT:
      return "int64";
    case CBOR_TYPE_BYTESTRING:
      return "[]byte";
    case CBOR_TYPE_STRING:
      return "string";
    case CBOR_TYPE_ARRAY:
      return "[]any";
    case CBOR_TYPE_MAP:
      return "map[any]any";
    case CBOR_TYPE_TAG:
      return "tag";
    default:
      return "simple";
  }
}

void appendHead(Bytes& out, size_t (*encode)(uint64_t, unsigned char*, size_t), uint64_t value) {
  unsigned char head[9];
  size_t n = encode(value, head, sizeof head);
  out.insert(out.end(), head, head + n);
}

size_t encodeBytesHead(uint64_t n, unsigned char* b, size_t s) { return cbor_encode_bytestring_start(n, b, s); }
size_t encodeTextHead(uint64_t n, unsigned char* b, size_t s) { return cbor_encode_string_start(n, b, s); }
size_t encodeArrayHead(uint64_t n, unsigned char* b, size_t s) { return cbor_encode_array_start(n, b, s); }
size_t encodeMapHead(uint64_t n, unsigned char* b, size_t s) { return cbor_encode_map_start(n, b, s); }

}  // namespace

Result<Item> decode(std::span<const uint8_t> data) {
  TRY(checkShape(data));
  cbor_load_result result{};
  Item item(cbor_load(data.data(), data.size(), &result));
  if (!item || result.error.code != CBOR_ERR_NONE) {
    if (result.error.code == CBOR_ERR_MEMERROR) return fail("out of memory decoding CBOR data");
    return fail("malformed CBOR data");
  }
  if (result.read != data.size()) return fail("extra data after CBOR item");
  return item;
}

Result<RawArray> splitArray(std::span<const uint8_t> data) {
  RawArray out;
  size_t pos = 0;
  if (!data.empty() && isShortTag(data[0])) {
    out.tag = data[0] - kShortTagBase;
    pos = 1;
  } else if (!data.empty() && (data[0] >> 5) == CBOR_TYPE_TAG) {
    ASSIGN_OR_RETURN(Head head, readHead(data, pos));
    out.tag = head.value;
  }
  size_t start = pos;
  ASSIGN_OR_RETURN(Head head, readHead(data, pos));
  if (head.kind == Head::Kind::Array) {
    out.items.emplace();
    for (uint64_t i = 0; i < head.value; ++i) {
      ASSIGN_OR_RETURN(size_t end, itemEnd(data, pos));
      out.items->push_back(data.subspan(pos, end - pos));
      pos = end;
    }
  } else {
    ASSIGN_OR_RETURN(pos, itemEnd(data, start));
  }
  if (pos != data.size()) return fail("extra data after CBOR item");
  return out;
}

std::optional<std::span<const uint8_t>> bytesIn(std::span<const uint8_t> item) {
  size_t pos = 0;
  auto head = readHead(item, pos);
  if (!head || head->kind != Head::Kind::Bytes || pos != item.size()) return std::nullopt;
  return head->content;
}

Result<std::span<uint8_t>> decodeByteString(std::span<uint8_t> data) {
  if (data.empty() || data[0] != kChunkedBytesHead) {
    TRY(checkShape(data));
    auto bytes = bytesIn(data);
    if (!bytes) return failf("CBOR {} is not a byte string", typeNameOf(data));
    return data.subspan(static_cast<size_t>(bytes->data() - data.data()), bytes->size());
  }
  // Chunks are definite byte strings up to a break. All of it is checked
  // before anything moves, so refused input is left as it was.
  size_t length = 0;
  size_t pos = 1;
  for (;;) {
    const size_t start = pos;
    ASSIGN_OR_RETURN(Head head, streamHead(data, pos));
    if (head.kind == Head::Kind::Break) break;
    if (head.kind != Head::Kind::Bytes) {
      return failf("CBOR byte string chunk is a {}, not a definite byte string", typeNameOf(data.subspan(start)));
    }
    length += head.content.size();
  }
  if (pos != data.size()) return fail("extra data after CBOR item");
  // Each chunk moves towards the front, never over a head still to be read.
  size_t joined = 0;
  pos = 1;
  for (auto head = streamHead(data, pos); head && head->kind == Head::Kind::Bytes; head = streamHead(data, pos)) {
    if (!head->content.empty()) std::memmove(data.data() + joined, head->content.data(), head->content.size());
    joined += head->content.size();
  }
  return data.first(length);
}

std::string typeNameOf(std::span<const uint8_t> item) {
  if (item.empty()) return "nil";
  const uint8_t head = item[0];
  if ((head >> 5) != CBOR_TYPE_FLOAT_CTRL) return std::string(majorTypeName(static_cast<cbor_type>(head >> 5)));
  if (head == 0xf4 || head == 0xf5) return "bool";
  if (head == 0xf6 || head == 0xf7) return "nil";
  if (head >= 0xf9 && head <= 0xfb) return "float64";
  return "simple";
}

std::optional<int64_t> asInt(const cbor_item_t* item) {
  if (item == nullptr) return std::nullopt;
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (cbor_isa_uint(item)) {
    uint64_t v = cbor_get_int(item);
    if (v > kMax) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (cbor_isa_negint(item)) {
    uint64_t n = cbor_get_int(item);  // the value is -1 - n
    if (n > kMax) return std::nullopt;
    return -1 - static_cast<int64_t>(n);
  }
  return std::nullopt;
}

std::optional<std::span<const uint8_t>> asBytes(const cbor_item_t* item) {
  if (item == nullptr || !cbor_isa_bytestring(item) || !cbor_bytestring_is_definite(item)) return std::nullopt;
  return std::span<const uint8_t>(cbor_bytestring_handle(item), cbor_bytestring_length(item));
}

std::optional<std::string_view> asText(const cbor_item_t* item) {
  if (item == nullptr || !cbor_isa_string(item) || !cbor_string_is_definite(item)) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(cbor_string_handle(item)), cbor_string_length(item));
}

std::span<cbor_item_t* const> elements(const cbor_item_t* array) {
  return {cbor_array_handle(array), cbor_array_size(array)};
}

std::span<const cbor_pair> pairs(const cbor_item_t* map) {
  return {cbor_map_handle(map), cbor_map_size(map)};
}

std::string typeName(const cbor_item_t* item) {
  if (!cbor_isa_float_ctrl(item)) return std::string(majorTypeName(cbor_typeof(item)));
  // libcbor's bool and null tests assert on floats: ask about floats first.
  if (!cbor_float_ctrl_is_ctrl(item)) return "float64";
  if (cbor_is_bool(item)) return "bool";
  if (cbor_is_null(item) || cbor_is_undef(item)) return "nil";
  return "simple";
}

Bytes encodeInt(int64_t value) {
  Bytes out;
  if (value >= 0) {
    appendHead(out, cbor_encode_uint, static_cast<uint64_t>(value));
  } else {
    appendHead(out, cbor_encode_negint, static_cast<uint64_t>(-(value + 1)));
  }
  return out;
}

Bytes encodeBytes(std::span<const uint8_t> value) {
  Bytes out;
  out.reserve(value.size() + 9);
  appendBytesHead(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes encodeText(std::string_view value) {
  Bytes out;
  appendTextHead(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

Bytes encodeArray(const std::vector<Bytes>& items) {
  Bytes out;
  appendArrayHead(out, items.size());
  for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

Bytes encodeMap(const std::vector<std::pair<Bytes, Bytes>>& entries) {
  Bytes out;
  appendHead(out, encodeMapHead, entries.size());
  for (const auto& [key, value] : entries) {
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

Bytes encodeTag(uint64_t tag, std::span<const uint8_t> item) {
  Bytes out;
  appendHead(out, cbor_encode_tag, tag);
  out.insert(out.end(), item.begin(), item.end());
  return out;
}

void appendArrayHead(Bytes& out, size_t count) { appendHead(out, encodeArrayHead, count); }
void appendBytesHead(Bytes& out, size_t length) { appendHead(out, encodeBytesHead, length); }
void appendTextHead(Bytes& out, size_t length) { appendHead(out, encodeTextHead, length); }

}  // namespace rix::common::cose::cbor
