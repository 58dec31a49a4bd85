#pragma once
// The "footage" scheme through which the web interface plays video files from the user's disk:
// a request names an absolute file path as its URI path and is answered like a small file
// server, only for files the video studio has put on its allow list.

#include <string>
#include <string_view>

#include "framework/app.h"

namespace quillory::git {

// The answer to one footage request. Every answer carries "Access-Control-Allow-Origin"
// (`allowed_origin`), "Access-Control-Expose-Headers" and "Cache-Control: no-store" and, unless
// it serves a file, an empty body: 204 for OPTIONS, 405 for a method other than GET or HEAD, 400
// for a path that is not a well-escaped, UTF-8, absolute path without "..", 403 for a path not
// on the allow list. The video studio puts nothing on the list in this build, so every file is
// refused.
framework::UriSchemeResponse serve_footage_request(const framework::UriSchemeRequest& request,
                                                   std::string_view allowed_origin);

}  // namespace quillory::git
