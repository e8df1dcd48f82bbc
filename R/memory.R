# Refuses, before anything is allocated, a call that asks for about `bytes`
# of memory: more than the machine has, than the process may use, or than
# options(dyadscope.memory_limit) allows (a data error).
check_memory <- function(bytes, call = sys.call(-1)) {
  with_handle(check_memory_cpp(as.double(bytes)), call = call)
}
