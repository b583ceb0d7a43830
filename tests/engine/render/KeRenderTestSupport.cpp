// The Mesa GL driver keeps process-lifetime allocations and is unloaded (dlclose)
// before LeakSanitizer runs, so its leaks can be neither attributed nor suppressed
// by module. Leak checking is off for this binary; KeRenderManagerTest checks the
// renderer's own allocations through the allocator hooks instead.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
