// Not in the model's row, which names one file of the product.
