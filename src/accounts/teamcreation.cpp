#include "accounts/teamcreation.h"
