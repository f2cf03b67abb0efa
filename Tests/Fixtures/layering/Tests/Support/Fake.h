// Test code, which no row of Sources allows.
