#include "turn_records/stage_host_request.h"

#include "turn_records/detail/declared_keys.h"

namespace quillory::turn_records {

common::ReadResult<StageHostRequest> read_stage_host_request(std::string_view text) {
  return common::read_record_text<StageHostRequest>(text);
}

common::ReadResult<StageHostCaller> read_stage_host_caller(std::string_view text) {
  return common::read_record_text<StageHostCaller>(text);
}

template std::span<const std::string_view> declared_record_keys<StageHostRequest>();

}  // namespace quillory::turn_records
