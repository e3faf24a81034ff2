/*
 * Holds the instantiation that pairs with the header's VEMOR_EXTERN_CODING line.
 */
#include "model/productrecords.h"

VEMOR_INSTANTIATE_CODING(Product)
