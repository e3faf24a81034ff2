#include "settings/currencysymblowsettingview.h"
