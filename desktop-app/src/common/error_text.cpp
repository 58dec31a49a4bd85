#include "common/error_text.h"
