// The records library gathers the capture data model, the event reader and HTTP decoding.
