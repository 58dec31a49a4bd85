#pragma once
// Recognising model files on this computer by their paths.

#include <optional>
#include <string>
#include <string_view>

namespace quillory::local_models {

// True when the path's parent folder is named "blobs" (ASCII letters in any case) and its last
// component is one or more ASCII letters or digits, a "-", and one or more hexadecimal digits
// (the content-addressed file names of a model store, "sha256-<digest>"). False for anything
// else, a path without a parent included.
[[nodiscard]] bool is_model_blob_path(std::string_view path);

}  // namespace quillory::local_models

namespace quillory::local_models {

// The name of the Ollama model whose manifest names the file at `path`. Reading Ollama stores
// is not built: the answer is always none, with "ollama_model_for_path_not_built" on standard
// error once per process, so callers fall back to the file's own name.
[[nodiscard]] std::optional<std::string> ollama_model_for_path(std::string_view path);

}  // namespace quillory::local_models
