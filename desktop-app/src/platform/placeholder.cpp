// The platform layer: the only code that calls the operating system.
