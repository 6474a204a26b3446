#include "OnnxMetadata.h"

#include <onnx/onnx_pb.h>

#include <climits>
#include <exception>

namespace nnhost {

bool ReadOnnxMetadata(const uint8_t* data, size_t size, std::map<std::string, std::string>* props) {
    if (size > static_cast<size_t>(INT_MAX)) {  // protobuf takes the length as an int
        return false;
    }
    try {
        onnx::ModelProto model;
        if (!model.ParseFromArray(data, static_cast<int>(size))) {
            return false;
        }
        for (const onnx::StringStringEntryProto& entry : model.metadata_props()) {
            (*props)[entry.key()] = entry.value();
        }
        return true;
    } catch (const std::exception&) {  // out of memory: the caller reports a bad model
        return false;
    }
}

}  // namespace nnhost
