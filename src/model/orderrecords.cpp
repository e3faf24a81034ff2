/*
 * Holds the instantiations that pair with the header's VEMOR_EXTERN_CODING lines.
 */
#include "model/orderrecords.h"

VEMOR_INSTANTIATE_CODING(Order)
VEMOR_INSTANTIATE_CODING(OrderLineItem)
