#include "project_stage/operation_rollback.h"

namespace quillory::project_stage {

common::ReadResult<OperationRollbackBody> read_operation_rollback_body(std::string_view text) {
  return common::read_record_text<OperationRollbackBody>(text);
}

}  // namespace quillory::project_stage
