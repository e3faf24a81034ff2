#include "app/appdelegate.h"
