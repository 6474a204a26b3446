// The live tensors and managers of the adapter, so that a stale or foreign handle given
// back to the adapter is refused instead of dereferenced.
#pragma once

struct NNTensor;
struct NNModelManager;

namespace nnhost {

void RegisterTensor(NNTensor* tensor);
bool UnregisterTensor(NNTensor* tensor);  // false: not a live tensor
bool IsLiveTensor(const NNTensor* tensor);

void RegisterManager(NNModelManager* manager);
bool UnregisterManager(NNModelManager* manager);
bool IsLiveManager(const NNModelManager* manager);

}  // namespace nnhost
