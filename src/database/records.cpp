#include "database/records.hpp"

#include <array>
#include <type_traits>

namespace pelmor::database {

using shell::append_json_string;
using shell::Json;

namespace {

// ---- writing ----

class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }

  void key(std::string_view name) {
    if (!first_) out_ += ',';
    first_ = false;
    append_json_string(out_, name);
    out_ += ':';
  }
  void field(std::string_view name, std::string_view text) {
    key(name);
    append_json_string(out_, text);
  }
  void field(std::string_view name, const char* text) { field(name, std::string_view(text)); }
  void field(std::string_view name, std::int64_t value) {
    key(name);
    out_ += std::to_string(value);
  }
  void field(std::string_view name, std::int32_t value) {
    field(name, static_cast<std::int64_t>(value));
  }
  void field(std::string_view name, double value) {
    key(name);
    out_ += shell::format_double(value);
  }
  void field(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
  }
  template <class T>
  void field(std::string_view name, const std::optional<T>& value) {
    if (value) {
      field(name, *value);
    } else {
      key(name);
      out_ += "null";
    }
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// ---- reading ----

template <class T>
Result<T> convert(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return shell::read_text(value);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return shell::read_i64(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return shell::read_i32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return shell::read_f64(value);
  } else {
    static_assert(std::is_same_v<T, bool>);
    return shell::read_bool(value);
  }
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M>
struct member_of;
template <class R, class T>
struct member_of<T R::*> {
  using record = R;
  using type = T;
};

// Converts a value into one field; null is no value for an optional field only.
template <auto Member>
Status assign(typename member_of<decltype(Member)>::record& record, const Json& value) {
  using T = typename member_of<decltype(Member)>::type;
  if constexpr (is_optional<T>::value) {
    if (value.is_null()) {
      record.*Member = std::nullopt;
      return {};
    }
    auto converted = convert<typename T::value_type>(value);
    if (!converted) return fail(converted.error());
    record.*Member = std::move(*converted);
  } else {
    auto converted = convert<T>(value);
    if (!converted) return fail(converted.error());
    record.*Member = std::move(*converted);
  }
  return {};
}

template <class R>
struct Field {
  const char* key;
  bool required;
  Status (*set)(R&, const Json&);
};

template <class R, std::size_t N>
struct RecordSpec {
  const char* whole_name;
  const char* array_name;
  std::array<Field<R>, N> fields;
};

template <class R, std::size_t N>
std::size_t field_index(const RecordSpec<R, N>& spec, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (key == spec.fields[i].key) return i;
  }
  return N;
}

template <class R, std::size_t N>
Result<R> read_object(const RecordSpec<R, N>& spec, const Json& value) {
  R record{};
  std::array<bool, N> seen{};
  // The argument object is a map ordered by key, so keys arrive in ascending byte order.
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::size_t index = field_index(spec, it.key());
    if (index == N) continue;
    if (seen[index]) return fail("duplicate field `" + it.key() + "`");
    seen[index] = true;
    if (auto set = spec.fields[index].set(record, it.value()); !set) return fail(set.error());
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (spec.fields[i].required && !seen[i])
      return fail(std::string("missing field `") + spec.fields[i].key + "`");
  }
  return record;
}

template <class R, std::size_t N>
Result<R> read_array(const RecordSpec<R, N>& spec, const Json& value) {
  R record{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= value.size()) {
      return fail("invalid length " + std::to_string(i) + ", expected " + spec.array_name);
    }
    if (auto set = spec.fields[i].set(record, value[i]); !set) return fail(set.error());
  }
  if (value.size() > N) {
    return fail("invalid length " + std::to_string(value.size()) +
                ", expected fewer elements in array");
  }
  return record;
}

template <class R, std::size_t N>
Result<R> read_any(const RecordSpec<R, N>& spec, const Json& value) {
  if (value.is_object()) return read_object(spec, value);
  if (value.is_array()) return read_array(spec, value);
  return fail(shell::type_message(value, spec.whole_name));
}

using TR = TranscriptionRecord;
const RecordSpec<TR, 14> kTranscriptionRecord{
    "struct TranscriptionRecord",
    "struct TranscriptionRecord with 14 elements",
    {{
        {"id", true, &assign<&TR::id>},
        {"text", true, &assign<&TR::text>},
        {"created_at", true, &assign<&TR::created_at>},
        {"audio_file_path", false, &assign<&TR::audio_file_path>},
        {"audio_duration", false, &assign<&TR::audio_duration>},
        {"audio_file_size", false, &assign<&TR::audio_file_size>},
        {"audio_sample_rate", false, &assign<&TR::audio_sample_rate>},
        {"audio_channels", false, &assign<&TR::audio_channels>},
        {"model", false, &assign<&TR::model>},
        {"source", false, &assign<&TR::source>},
        {"language", false, &assign<&TR::language>},
        {"confidence", false, &assign<&TR::confidence>},
        {"tags", false, &assign<&TR::tags>},
        {"is_favorite", true, &assign<&TR::is_favorite>},
    }},
};

using TU = TranscriptionUpdate;
const RecordSpec<TU, 3> kTranscriptionUpdate{
    "struct TranscriptionUpdate",
    "struct TranscriptionUpdate with 3 elements",
    {{
        {"text", false, &assign<&TU::text>},
        {"is_favorite", false, &assign<&TU::is_favorite>},
        {"tags", false, &assign<&TU::tags>},
    }},
};

using CS = CreateSongInput;
const RecordSpec<CS, 2> kCreateSongInput{
    "struct CreateSongInput",
    "struct CreateSongInput with 2 elements",
    {{
        {"title", true, &assign<&CS::title>},
        {"code", true, &assign<&CS::code>},
    }},
};

using US = UpdateSongInput;
const RecordSpec<US, 5> kUpdateSongInput{
    "struct UpdateSongInput",
    "struct UpdateSongInput with 5 elements",
    {{
        {"code", true, &assign<&US::code>},
        {"title", true, &assign<&US::title>},
        {"instruction", false, &assign<&US::instruction>},
        {"explanation", false, &assign<&US::explanation>},
        {"diff_json", false, &assign<&US::diff_json>},
    }},
};

}  // namespace

void transcription_record_to_json(std::string& out, const TranscriptionRecord& r) {
  ObjectWriter w(out);
  w.field("id", r.id);
  w.field("text", r.text);
  w.field("created_at", r.created_at);
  w.field("audio_file_path", r.audio_file_path);
  w.field("audio_duration", r.audio_duration);
  w.field("audio_file_size", r.audio_file_size);
  w.field("audio_sample_rate", r.audio_sample_rate);
  w.field("audio_channels", r.audio_channels);
  w.field("model", r.model);
  w.field("source", r.source);
  w.field("language", r.language);
  w.field("confidence", r.confidence);
  w.field("tags", r.tags);
  w.field("is_favorite", r.is_favorite);
}

void transcription_page_to_json(std::string& out, const TranscriptionPage& page) {
  ObjectWriter w(out);
  w.field("total", page.total);
  w.key("transcriptions");
  out += '[';
  for (std::size_t i = 0; i < page.transcriptions.size(); ++i) {
    if (i) out += ',';
    transcription_record_to_json(out, page.transcriptions[i]);
  }
  out += ']';
}

void transcription_stats_to_json(std::string& out, const TranscriptionStats& stats) {
  ObjectWriter w(out);
  w.field("total_words", stats.total_words);
  w.field("total_duration", stats.total_duration);
  w.field("total_count", stats.total_count);
}

void export_result_to_json(std::string& out, const ExportResult& result) {
  ObjectWriter w(out);
  w.field("success", result.success);
  w.field("count", result.count);
  w.field("cancelled", result.cancelled);
  w.field("error", result.error);
}

void song_to_json(std::string& out, const Song& song) {
  ObjectWriter w(out);
  w.field("id", song.id);
  w.field("title", song.title);
  w.field("code", song.code);
  w.field("created_at", song.created_at);
  w.field("updated_at", song.updated_at);
}

void song_history_entry_to_json(std::string& out, const SongHistoryEntry& e) {
  ObjectWriter w(out);
  w.field("id", e.id);
  w.field("song_id", e.song_id);
  w.field("code", e.code);
  w.field("instruction", e.instruction);
  w.field("explanation", e.explanation);
  w.field("title", e.title);
  w.field("created_at", e.created_at);
  w.field("diff_json", e.diff_json);
}

std::size_t transcription_record_field_index(std::string_view key) {
  return field_index(kTranscriptionRecord, key);
}
std::size_t update_song_input_field_index(std::string_view key) {
  return field_index(kUpdateSongInput, key);
}

Result<TranscriptionRecord> transcription_record_from_object(const Json& v) {
  return read_object(kTranscriptionRecord, v);
}
Result<TranscriptionRecord> transcription_record_from_array(const Json& v) {
  return read_array(kTranscriptionRecord, v);
}
Result<TranscriptionUpdate> transcription_update_from_object(const Json& v) {
  return read_object(kTranscriptionUpdate, v);
}
Result<TranscriptionUpdate> transcription_update_from_array(const Json& v) {
  return read_array(kTranscriptionUpdate, v);
}
Result<CreateSongInput> create_song_input_from_object(const Json& v) {
  return read_object(kCreateSongInput, v);
}
Result<CreateSongInput> create_song_input_from_array(const Json& v) {
  return read_array(kCreateSongInput, v);
}
Result<UpdateSongInput> update_song_input_from_object(const Json& v) {
  return read_object(kUpdateSongInput, v);
}
Result<UpdateSongInput> update_song_input_from_array(const Json& v) {
  return read_array(kUpdateSongInput, v);
}

Result<TranscriptionRecord> read_transcription_record(const Json& v) {
  return read_any(kTranscriptionRecord, v);
}
Result<TranscriptionUpdate> read_transcription_update(const Json& v) {
  return read_any(kTranscriptionUpdate, v);
}
Result<CreateSongInput> read_create_song_input(const Json& v) {
  return read_any(kCreateSongInput, v);
}
Result<UpdateSongInput> read_update_song_input(const Json& v) {
  return read_any(kUpdateSongInput, v);
}

}  // namespace pelmor::database
