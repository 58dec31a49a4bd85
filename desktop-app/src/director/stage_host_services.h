#pragma once
// The director's side of the stage host services: what the stage host, which sits below the
// director and never links it, may ask of the director's turns and of the engine agent.

#include "stage_host/stage_host_services.h"

namespace quillory::director {

// The services the director can give now: the running turns' carriers and the engine agent's
// requests. A turn's cancel flag, operation admission, the burst notices and the coordinator's
// process view are left empty until the director keeps its running turns where they can be
// found by id, so the stage host answers them as unavailable.
[[nodiscard]] stage_host::StageHostServices director_stage_host_services();

// Installs them for the stage host; called once at start-up, before any turn pipe is opened.
void provide_stage_host_services();

}  // namespace quillory::director
