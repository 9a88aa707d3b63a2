#include "gif/gif.h"
