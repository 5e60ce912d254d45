// Stands until the engine's own sources arrive; remove it then.
