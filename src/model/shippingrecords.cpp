/*
 * Instantiates the coding that the header announces for both shipment records.
 */
#include "model/shippingrecords.h"

VEMOR_INSTANTIATE_CODING(Manifest)
VEMOR_INSTANTIATE_CODING(Shipping)
