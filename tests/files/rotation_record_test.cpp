#include "files/rotation_record.h"
