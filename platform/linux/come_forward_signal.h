#pragma once
// The signal that asks the holder of the data folder's lock to bring its window forward
// (InstanceLock::ask_holder_to_come_forward): a real-time one, since the web view's engine takes
// SIGUSR1 for its own threads.
namespace quorix {

int come_forward_signal();

}  // namespace quorix
