/*
 * Keeps two process-wide sets of pointers, one for tensors and one for managers, each behind its
 * own mutex. Membership is decided by the pointer's value alone, so a handle can be asked about
 * without reading the memory it points to.
 */
#include "TensorRegistry.h"

#include <mutex>
#include <unordered_set>

namespace nnhost {
namespace {

template <class T>
class Registry {
  public:
    void Add(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        live_.insert(p);
    }
    // Of two threads removing the same pointer, one gets true, so the result can decide who
    // destroys the object.
    bool Remove(T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.erase(p) == 1;
    }
    bool Has(const T* p) {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.count(const_cast<T*>(p)) == 1;
    }

  private:
    std::mutex mutex_;
    std::unordered_set<T*> live_;
};

Registry<NNTensor>& Tensors() {
    static Registry<NNTensor> registry;
    return registry;
}
Registry<NNModelManager>& Managers() {
    static Registry<NNModelManager> registry;
    return registry;
}

}  // namespace

void RegisterTensor(NNTensor* tensor) {
    Tensors().Add(tensor);
}
bool UnregisterTensor(NNTensor* tensor) {
    return Tensors().Remove(tensor);
}
bool IsLiveTensor(const NNTensor* tensor) {
    return Tensors().Has(tensor);
}

void RegisterManager(NNModelManager* manager) {
    Managers().Add(manager);
}
bool UnregisterManager(NNModelManager* manager) {
    return Managers().Remove(manager);
}
bool IsLiveManager(const NNModelManager* manager) {
    return Managers().Has(manager);
}

}  // namespace nnhost
