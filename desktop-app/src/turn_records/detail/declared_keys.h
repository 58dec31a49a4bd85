#pragma once
// The definition behind declared_record_keys: included where a record's field list is visible,
// which then instantiates it for that record.

#include "common/record_reader.h"
#include "turn_records/record_key_sets.h"

namespace quillory::turn_records {

template <class R>
std::span<const std::string_view> declared_record_keys() {
  static constexpr auto keys = common::record_reader_detail::declared_keys<R>();
  return keys;
}

}  // namespace quillory::turn_records
