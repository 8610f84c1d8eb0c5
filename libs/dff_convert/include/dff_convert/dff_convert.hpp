#pragma once
// Everything of the DFF reader: the tree, the reader and the JSON form.

#include "dff_convert/dff_error.hpp"
#include "dff_convert/dff_json.hpp"
#include "dff_convert/dff_node.hpp"
#include "dff_convert/dff_reader.hpp"
